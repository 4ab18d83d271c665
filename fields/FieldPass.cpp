/*
 * Shared helpers for the field passes: a quad draw into a framebuffer region with scoped bindings,
 * a program-readiness lookup by name, a target clear, and the trail-decay and frame-step rules.
 */
#include "fields/FieldPass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "host/Scoped.h"

namespace fx {

void DrawFieldPass(const ffglex::FFGLScreenQuad& quad, ffglex::FFGLShader& program, GLuint fbo,
                   int w, int h, GLuint tex0, GLuint tex1, GLuint tex2) {
  DrawFieldPassAt(quad, program, fbo, 0, 0, w, h, tex0, tex1, tex2);
}

void DrawFieldPassAt(const ffglex::FFGLScreenQuad& quad, ffglex::FFGLShader& program, GLuint fbo,
                     int x, int y, int w, int h, GLuint tex0, GLuint tex1, GLuint tex2) {
  ffglex::ScopedFBOBinding target(fbo);
  glViewport(x, y, w, h);
  ffglex::ScopedShaderBinding bound(program);
  // Units are bound in order and released in reverse; each release makes unit 0 active again.
  std::optional<ffglex::Scoped2DTextureBinding> unit0, unit1, unit2;
  // A zero texture leaves its unit alone; the optionals release in reverse at scope end.
  if (tex0) unit0.emplace(0, tex0);
  if (tex1) unit1.emplace(1, tex1);
  if (tex2) unit2.emplace(2, tex2);
  quad.Draw();
}

bool NamedProgramReady(const char* which, std::initializer_list<NamedProgram> programs) {
  for (const NamedProgram& p : programs) {
    // The first matching name wins, so a later duplicate is never checked.
    if (std::strcmp(p.name, which) == 0) return p.program->IsReady();
  }
  return false;
}

void ClearTarget(GLuint fbo) {
  ffglex::ScopedFBOBinding target(fbo);
  const GLfloat zero[4] = {0.f, 0.f, 0.f, 0.f};
  glClearBufferfv(GL_COLOR, 0, zero);
}

float TrailDecay(float decayAt60, float step) {
  // Capping below 1 keeps the trail fading: 0.9 at step 1/30 gives 0.9^2 = 0.81.
  const float d = std::min(std::max(decayAt60, 0.f), 0.999f);
  return std::pow(d, 60.f * step);
}

float NextFrameStep(double* last, double now, bool timeUsable) {
  if (!timeUsable) {
    *last = -1.0;
    return 1.f / 60.f;
  }
  float step = 1.f / 60.f;
  // On a first frame or a backward time step, the step stays 1/60. Otherwise the gap is clamped to
  // [1/240, 1/15], so a 0.5 s stall counts as 1/15 s.
  if (*last >= 0.0 && *last < now) {
    step = static_cast<float>(std::min(std::max(now - *last, 1.0 / 240.0), 1.0 / 15.0));
  }
  *last = now;
  return step;
}

}  // namespace fx
