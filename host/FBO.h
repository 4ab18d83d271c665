// A framebuffer object with one colour texture (linear filtering, clamped to the edge).
// Released only by Release(); the destructor touches no GL.
#pragma once

#include <GL/glew.h>

namespace ffglex {

class FFGLFBO {
 public:
  FFGLFBO() = default;
  ~FFGLFBO() = default;
  FFGLFBO(const FFGLFBO&) = delete;
  FFGLFBO& operator=(const FFGLFBO&) = delete;

  // Makes the framebuffer and its texture; refused when one exists. An incomplete framebuffer
  // is released again and false returned. The previous framebuffer and texture bindings are
  // restored.
  bool Initialise(int width, int height, GLenum internalFormat = GL_RGBA8);
  void Release();

  GLuint GetGLID() const { return fbo_; }
  GLuint GetTextureID() const { return texture_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  GLenum GetInternalFormat() const { return format_; }
  bool Exists() const { return fbo_ != 0; }

 private:
  GLuint fbo_ = 0;
  GLuint texture_ = 0;
  int width_ = 0;
  int height_ = 0;
  GLenum format_ = GL_RGBA8;
};

// A framebuffer that draws into the given textures as colour attachments 0..count-1 (one draw,
// several outputs); 0 when it cannot be made complete. Released with glDeleteFramebuffers.
GLuint MakeMultiTargetFramebuffer(const GLuint* textures, int count);

}  // namespace ffglex
