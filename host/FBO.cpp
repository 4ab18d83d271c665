/*
 * Wraps a framebuffer that has one colour texture, and builds framebuffers over several existing
 * textures. Initialise saves the draw, read and active-unit bindings and the texture bound on unit
 * 0, creates and sets up the texture on unit 0, attaches it, checks completeness and puts the
 * saved bindings back, so a caller in the middle of a frame keeps its state. Each creation adds to
 * the process-wide counters.
 */
#include "host/FBO.h"

#include "host/GLCounters.h"
#include "host/Scoped.h"

namespace ffglex {

bool FFGLFBO::Initialise(int width, int height, GLenum internalFormat) {
  // A second call on a live object returns false, so the first pair is not lost; a zero or
  // negative size is refused before any GL call.
  if (fbo_ != 0 || width <= 0 || height <= 0) return false;

  GLint prevDraw = 0, prevRead = 0, prevTex = 0, prevUnit = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &prevUnit);
  // The texture binding is saved and changed on unit 0 only, so the bind below disturbs just that
  // unit.
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &prevTex);

  // Only GL_RGBA8 is uploaded as bytes; any other format, such as a float one, is described as
  // GL_FLOAT. The null pointer allocates storage without data.
  const bool bytes = internalFormat == GL_RGBA8;
  glGenTextures(1, &texture_);
  Counters().texturesCreated++;
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA,
               bytes ? GL_UNSIGNED_BYTE : GL_FLOAT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prevTex));

  glGenFramebuffers(1, &fbo_);
  Counters().framebuffersCreated++;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(prevDraw));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(prevRead));
  glActiveTexture(static_cast<GLenum>(prevUnit));

  // Size and format are stored before the status check; on failure Release zeroes width and height
  // again but leaves format_ at the requested value.
  width_ = width;
  height_ = height;
  format_ = internalFormat;
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    Release();
    return false;
  }
  return true;
}

void FFGLFBO::Release() {
  // When ForgettingGLNames() is true no GL call is made, but the names are still zeroed, so
  // Exists() reports false afterwards.
  if (!ForgettingGLNames()) {
    if (fbo_ != 0) glDeleteFramebuffers(1, &fbo_);
    if (texture_ != 0) glDeleteTextures(1, &texture_);
  }
  fbo_ = 0;
  texture_ = 0;
  width_ = 0;
  height_ = 0;
}

GLuint MakeMultiTargetFramebuffer(const GLuint* textures, int count) {
  constexpr int kMaxTargets = 8;
  // Eight is the size of the local buffers array; a null pointer or a count outside 1..8 returns 0
  // before any GL work.
  if (!textures || count < 1 || count > kMaxTargets) return 0;
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  if (!fbo) return 0;
  ++Counters().framebuffersCreated;
  bool complete = false;
  {
    ScopedFBOBinding bound(fbo);
    GLenum buffers[kMaxTargets];
    for (int i = 0; i < count; ++i) {
      buffers[i] = static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i);
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, buffers[i], GL_TEXTURE_2D, textures[i], 0);
    }
    glDrawBuffers(count, buffers);
    complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  // An incomplete framebuffer is deleted here, so the caller receives either 0 or a complete
  // framebuffer.
  if (!complete) {
    glDeleteFramebuffers(1, &fbo);
    return 0;
  }
  return fbo;
}

}  // namespace ffglex
