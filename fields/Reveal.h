// The motion-reveal pass, drawn by the stabiliser right after its own pass.
#pragma once

#include <GL/glew.h>

#include "host/FBO.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"

namespace fx {

struct RevealInputs {
  GLuint current = 0;   // this frame's stabilised input
  GLuint previous = 0;  // the previous frame's
  int width = 0, height = 0;
  float sens = 0.6f;    // Motion_Sens
  float decay = 0.f;    // trail decay for this frame's step
  bool warm = false;    // false while either warm-up runs: no raw reveal yet
};

// Draws the reveal field into the member of `targets` that is not current and makes it current.
void DrawReveal(const ffglex::FFGLScreenQuad& quad, ffglex::FFGLShader& program,
                ffglex::FFGLFBO (&targets)[2], int* index, const RevealInputs& in);

}  // namespace fx
