/*
 * Implements the scoped GL state guards and the per-thread flag that tells release code to forget
 * GL names rather than delete them. Each constructor changes one binding, some of them after
 * reading back what was there. EndScope undoes the change once, guarded by active_, and the
 * destructor calls EndScope, so an early EndScope followed by destruction restores only once.
 * Several guards restore a fixed default, such as 0 or unit 0, instead of the earlier binding.
 */
#include "host/Scoped.h"

#include "host/Shader.h"

namespace ffglex {

namespace {
// Per thread, so a scope on one thread does not affect releases on another.
thread_local bool t_forgetting = false;
}  // namespace

// Saving the prior value lets scopes nest: when an inner scope ends, an outer one is still
// forgetting.
ScopedForgetGLNames::ScopedForgetGLNames() : previous_(t_forgetting) { t_forgetting = true; }
ScopedForgetGLNames::~ScopedForgetGLNames() { t_forgetting = previous_; }
bool ForgettingGLNames() { return t_forgetting; }

ScopedFBOBinding::ScopedFBOBinding(GLuint fbo) {
  // Draw and read bindings are saved separately because they may differ, and binding
  // GL_FRAMEBUFFER sets both.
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
ScopedShaderBinding::ScopedShaderBinding(const FFGLShader& program) : pipeline_(program.GetPipeline() != 0) {
  if (pipeline_) {
    // A program made current with glUseProgram takes precedence over a bound pipeline, so it is
    // cleared first.
    glUseProgram(0);
    glBindProgramPipeline(program.GetPipeline());
  } else {
    glUseProgram(program.GetGLID());
  }
}
void ScopedShaderBinding::EndScope() {
  if (!active_) return;
  active_ = false;
  glUseProgram(0);
  if (pipeline_) glBindProgramPipeline(0);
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
  // The unbind applies to the active unit, so the recorded unit is made active again first.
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

ScopedUniformBufferBase::ScopedUniformBufferBase(GLuint index, GLuint buffer) : index_(index) {
  glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &prevGeneral_);
  glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, index, &prevIndexed_);
  glGetInteger64i_v(GL_UNIFORM_BUFFER_START, index, &prevStart_);
  glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, index, &prevSize_);
  glBindBufferBase(GL_UNIFORM_BUFFER, index, buffer);
}
void ScopedUniformBufferBase::EndScope() {
  if (!active_) return;
  active_ = false;
  // A previous ranged binding reports a positive size and is rebound as that range; a whole-buffer
  // binding reports size 0 and is rebound with glBindBufferBase.
  if (prevIndexed_ != 0 && prevSize_ > 0)
    glBindBufferRange(GL_UNIFORM_BUFFER, index_, static_cast<GLuint>(prevIndexed_),
                      static_cast<GLintptr>(prevStart_), static_cast<GLsizeiptr>(prevSize_));
  else
    glBindBufferBase(GL_UNIFORM_BUFFER, index_, static_cast<GLuint>(prevIndexed_));
  // Done last because glBindBufferBase and glBindBufferRange also set the general binding.
  glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(prevGeneral_));
}

ScopedPackState::ScopedPackState() {
  // Row length, skip pixels and skip rows 0, alignment 4, no byte swap; only values that differ
  // are set, and EndScope restores only those.
  const GLint tight[5] = {0, 0, 0, 4, GL_FALSE};
  for (int k = 0; k < 5; ++k) {
    glGetIntegerv(kNames[k], &prev_[k]);
    if (prev_[k] != tight[k]) glPixelStorei(kNames[k], tight[k]);
  }
}
void ScopedPackState::EndScope() {
  if (!active_) return;
  active_ = false;
  const GLint tight[5] = {0, 0, 0, 4, GL_FALSE};
  for (int k = 0; k < 5; ++k)
    if (prev_[k] != tight[k]) glPixelStorei(kNames[k], prev_[k]);
}

}  // namespace ffglex
