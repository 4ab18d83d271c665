// Scoped bindings. Each changes one piece of GL state and puts it back when the scope ends
// (or at an explicit EndScope, after which the destructor does nothing).
#pragma once

#include <GL/glew.h>

namespace ffglex {

// Binds a framebuffer for drawing and reading; restores both previous bindings.
class ScopedFBOBinding {
 public:
  explicit ScopedFBOBinding(GLuint fbo);
  ~ScopedFBOBinding() { EndScope(); }
  void EndScope();
  ScopedFBOBinding(const ScopedFBOBinding&) = delete;
  ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

 private:
  GLint prevDraw_ = 0, prevRead_ = 0;
  bool active_ = true;
};

// Sets a viewport; restores the previous one.
class ScopedViewport {
 public:
  ScopedViewport(GLint x, GLint y, GLsizei w, GLsizei h);
  ~ScopedViewport() { EndScope(); }
  void EndScope();
  ScopedViewport(const ScopedViewport&) = delete;
  ScopedViewport& operator=(const ScopedViewport&) = delete;

 private:
  GLint prev_[4] = {0, 0, 0, 0};
  bool active_ = true;
};

class FFGLShader;

// Binds a program; restores program 0. Given an FFGLShader drawn through a program pipeline
// (host/Shader.h), binds that pipeline with program 0 current, and restores pipeline 0 too.
class ScopedShaderBinding {
 public:
  explicit ScopedShaderBinding(GLuint program);
  explicit ScopedShaderBinding(const FFGLShader& program);
  ~ScopedShaderBinding() { EndScope(); }
  void EndScope();
  ScopedShaderBinding(const ScopedShaderBinding&) = delete;
  ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;

 private:
  bool active_ = true;
  bool pipeline_ = false;
};

// Makes a texture unit active; restores unit 0.
class ScopedSamplerActivation {
 public:
  explicit ScopedSamplerActivation(GLuint unit);
  ~ScopedSamplerActivation() { EndScope(); }
  void EndScope();
  ScopedSamplerActivation(const ScopedSamplerActivation&) = delete;
  ScopedSamplerActivation& operator=(const ScopedSamplerActivation&) = delete;

 private:
  bool active_ = true;
};

// Binds a 2D texture on a unit; unbinds it (texture 0 on that unit) and makes unit 0 active.
class Scoped2DTextureBinding {
 public:
  Scoped2DTextureBinding(GLuint unit, GLuint texture);
  ~Scoped2DTextureBinding() { EndScope(); }
  void EndScope();
  Scoped2DTextureBinding(const Scoped2DTextureBinding&) = delete;
  Scoped2DTextureBinding& operator=(const Scoped2DTextureBinding&) = delete;

 private:
  GLuint unit_;
  bool active_ = true;
};

// Binds a vertex array; restores 0.
class ScopedVAOBinding {
 public:
  explicit ScopedVAOBinding(GLuint vao);
  ~ScopedVAOBinding() { EndScope(); }
  void EndScope();
  ScopedVAOBinding(const ScopedVAOBinding&) = delete;
  ScopedVAOBinding& operator=(const ScopedVAOBinding&) = delete;

 private:
  bool active_ = true;
};

// Binds a buffer to a target; restores 0.
class ScopedBufferBinding {
 public:
  ScopedBufferBinding(GLenum target, GLuint buffer);
  ~ScopedBufferBinding() { EndScope(); }
  void EndScope();
  ScopedBufferBinding(const ScopedBufferBinding&) = delete;
  ScopedBufferBinding& operator=(const ScopedBufferBinding&) = delete;

 private:
  GLenum target_;
  bool active_ = true;
};

// Binds a buffer to an indexed uniform-block binding point; puts back the buffer and range that
// point had, and the general uniform-buffer binding.
class ScopedUniformBufferBase {
 public:
  ScopedUniformBufferBase(GLuint index, GLuint buffer);
  ~ScopedUniformBufferBase() { EndScope(); }
  void EndScope();
  ScopedUniformBufferBase(const ScopedUniformBufferBase&) = delete;
  ScopedUniformBufferBase& operator=(const ScopedUniformBufferBase&) = delete;

 private:
  GLuint index_;
  GLint prevGeneral_ = 0, prevIndexed_ = 0;
  GLint64 prevStart_ = 0, prevSize_ = 0;
  bool active_ = true;
};

// Tightly packed pixel reads (no row length, no skipping, 4-byte rows); restores the host's
// pack state.
class ScopedPackState {
 public:
  ScopedPackState();
  ~ScopedPackState() { EndScope(); }
  void EndScope();
  ScopedPackState(const ScopedPackState&) = delete;
  ScopedPackState& operator=(const ScopedPackState&) = delete;

 private:
  static constexpr GLenum kNames[5] = {GL_PACK_ROW_LENGTH, GL_PACK_SKIP_PIXELS, GL_PACK_SKIP_ROWS,
                                       GL_PACK_ALIGNMENT, GL_PACK_SWAP_BYTES};
  GLint prev_[5] = {0, 0, 0, 4, 0};
  bool active_ = true;
};

// While one of these lives on a thread, the releases of the SDK layer and of the framework
// forget their GL names instead of deleting them: the context current then is not the one the
// names were made in, and the same numbers there may name the host's own objects.
class ScopedForgetGLNames {
 public:
  ScopedForgetGLNames();
  ~ScopedForgetGLNames();
  ScopedForgetGLNames(const ScopedForgetGLNames&) = delete;
  ScopedForgetGLNames& operator=(const ScopedForgetGLNames&) = delete;

 private:
  bool previous_;
};

// True inside a ScopedForgetGLNames on this thread: release without deleting.
bool ForgettingGLNames();

}  // namespace ffglex
