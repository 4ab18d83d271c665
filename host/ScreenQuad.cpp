/*
 * Owns the vertex array and buffer of a two-triangle quad covering clip space. Initialise builds
 * them once. Draw and DrawInstanced bind the vertex array only for the call and do nothing before
 * Initialise. Release deletes both, or only forgets the names inside a ScopedForgetGLNames.
 */
#include "host/ScreenQuad.h"

#include "host/GLCounters.h"
#include "host/Scoped.h"

namespace ffglex {

bool FFGLScreenQuad::Initialise() {
  // Calling again after a successful build does nothing.
  if (vao_ != 0) return true;
  // Two triangles over clip space: position (x, y), uv.
  static const float kVertices[] = {
      -1.f, -1.f, 0.f, 0.f,  1.f, -1.f, 1.f, 0.f,  1.f, 1.f, 1.f, 1.f,
      -1.f, -1.f, 0.f, 0.f,  1.f, 1.f,  1.f, 1.f,  -1.f, 1.f, 0.f, 1.f,
  };
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  Counters().buffersCreated += 2;
  // The vertex array is bound before the attribute setup so that it records it; both scoped
  // bindings end at return, leaving 0 bound.
  ScopedVAOBinding vao(vao_);
  ScopedBufferBinding vbo(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  // Each vertex is 16 bytes: position at offset 0, uv at offset 8.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                        reinterpret_cast<const void*>(2 * sizeof(float)));
  return true;
}

void FFGLScreenQuad::Draw() const {
  if (vao_ == 0) return;
  ScopedVAOBinding vao(vao_);
  glDrawArrays(GL_TRIANGLES, 0, 6);
}

void FFGLScreenQuad::DrawInstanced(int count) const {
  if (vao_ == 0 || count <= 0) return;
  ScopedVAOBinding vao(vao_);
  glDrawArraysInstanced(GL_TRIANGLES, 0, 6, count);
}

void FFGLScreenQuad::Release() {
  if (!ForgettingGLNames()) {
    if (vbo_ != 0) glDeleteBuffers(1, &vbo_);
    if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
  }
  // Names are zeroed on both paths, so IsReady reports false and a later Initialise builds anew.
  vbo_ = 0;
  vao_ = 0;
}

}  // namespace ffglex
