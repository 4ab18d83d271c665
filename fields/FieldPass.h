// Pieces shared by the analysis passes in fields/: one full-screen draw into a target, and the
// small numeric rules that the passes and their tests share.
#pragma once

#include <GL/glew.h>

#include <initializer_list>

#include "host/ScreenQuad.h"
#include "host/Shader.h"

namespace fx {

// The analysis field set's size, and one texel in its uv, as every field pass reads it.
struct FieldGrid {
  int w = 0, h = 0;
  float texel[2] = {1.f, 1.f};
};

// Draws the quad with the program into the framebuffer fbo over (0, 0, w, h), with up to three
// textures on units 0, 1 and 2 (0 leaves a unit alone). The framebuffer, program and texture
// bindings are restored afterwards; the viewport is left at the pass's size.
void DrawFieldPass(const ffglex::FFGLScreenQuad& quad, ffglex::FFGLShader& program, GLuint fbo,
                   int w, int h, GLuint tex0, GLuint tex1 = 0, GLuint tex2 = 0);
// The same over (x, y, w, h) of the framebuffer.
void DrawFieldPassAt(const ffglex::FFGLScreenQuad& quad, ffglex::FFGLShader& program, GLuint fbo,
                     int x, int y, int w, int h, GLuint tex0, GLuint tex1 = 0, GLuint tex2 = 0);

// A pass's program under the name the framework reports it by.
struct NamedProgram {
  const char* name;
  const ffglex::FFGLShader* program;
};
// Whether the program named `which` among `programs` is ready; false for a name not among them.
bool NamedProgramReady(const char* which, std::initializer_list<NamedProgram> programs);

// Clears a framebuffer's first colour attachment to transparent black without touching the
// clear colour.
void ClearTarget(GLuint fbo);

// Per-frame decay of a trail that fades by `decayAt60` per frame at 60 frames per second:
// clamp(decayAt60, 0, 0.999) ^ (60 * step).
float TrailDecay(float decayAt60, float step);

// Time between two rendered frames. `last` is the host time of the previous frame (negative
// when there is none) and is updated to `now`; with no usable host time the step is 1/60 s
// and `last` stays negative.
float NextFrameStep(double* last, double now, bool timeUsable);

}  // namespace fx
