#include "host/Scoped.h"

namespace ffglex {

ScopedFBOBinding::ScopedFBOBinding(GLuint fbo) {
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw_);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
}
void ScopedFBOBinding::EndScope() {
  if (!active_) return;
  active_ = false;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(prevDraw_));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(prevRead_));
}

ScopedViewport::ScopedViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
  glGetIntegerv(GL_VIEWPORT, prev_);
  glViewport(x, y, w, h);
}
void ScopedViewport::EndScope() {
  if (!active_) return;
  active_ = false;
  glViewport(prev_[0], prev_[1], prev_[2], prev_[3]);
}

ScopedShaderBinding::ScopedShaderBinding(GLuint program) { glUseProgram(program); }
void ScopedShaderBinding::EndScope() {
  if (!active_) return;
  active_ = false;
  glUseProgram(0);
}

ScopedSamplerActivation::ScopedSamplerActivation(GLuint unit) { glActiveTexture(GL_TEXTURE0 + unit); }
void ScopedSamplerActivation::EndScope() {
  if (!active_) return;
  active_ = false;
  glActiveTexture(GL_TEXTURE0);
}

Scoped2DTextureBinding::Scoped2DTextureBinding(GLuint unit, GLuint texture) : unit_(unit) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture);
}
void Scoped2DTextureBinding::EndScope() {
  if (!active_) return;
  active_ = false;
  glActiveTexture(GL_TEXTURE0 + unit_);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
}

ScopedVAOBinding::ScopedVAOBinding(GLuint vao) { glBindVertexArray(vao); }
void ScopedVAOBinding::EndScope() {
  if (!active_) return;
  active_ = false;
  glBindVertexArray(0);
}

ScopedBufferBinding::ScopedBufferBinding(GLenum target, GLuint buffer) : target_(target) {
  glBindBuffer(target, buffer);
}
void ScopedBufferBinding::EndScope() {
  if (!active_) return;
  active_ = false;
  glBindBuffer(target_, 0);
}

}  // namespace ffglex
