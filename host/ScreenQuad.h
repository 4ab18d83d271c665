// The full-screen quad: six vertices, attribute 0 position (x, y), attribute 1 uv (0..1).
#pragma once

#include <GL/glew.h>

namespace ffglex {

class FFGLScreenQuad {
 public:
  FFGLScreenQuad() = default;
  FFGLScreenQuad(const FFGLScreenQuad&) = delete;
  FFGLScreenQuad& operator=(const FFGLScreenQuad&) = delete;

  bool Initialise();
  // Draws the six vertices; binds its vertex array for the draw and unbinds it after.
  void Draw() const;
  // Draws the six vertices count times (gl_InstanceID 0 .. count - 1).
  void DrawInstanced(int count) const;
  void Release();
  bool IsReady() const { return vao_ != 0; }

 private:
  GLuint vao_ = 0;
  GLuint vbo_ = 0;
};

}  // namespace ffglex
