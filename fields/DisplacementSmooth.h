// The spring state smoothed within each moving body, after the physics draw
// (fields/DisplacementSmooth.cpp says how and why).
#pragma once

#include <GL/glew.h>

#include "fields/FieldPass.h"
#include "host/FBO.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"

namespace fx {

// What one smoothing reads and writes of the body physics.
struct BodySmoothingInputs {
  FieldGrid field;  // the field set's size
  GLuint physTex = 0, springTex = 0;  // the state the physics draw just wrote
  GLuint physFbo = 0;                 // the framebuffer of that physics target
  GLuint drawFbo = 0;                 // both targets the smoothed state goes to, in one draw
  GLuint scratchFbo = 0, scratchTex = 0;  // a field-size target free for two copies, or 0
  bool fullFrame = false;             // "Full Frame" scope: only what moves belongs to a body
  bool restart = false;               // the physics state starts afresh: so do the bodies
};

class BodySmoothing {
 public:
  // The smoothing's programs, at GL initialisation; false when one does not compile.
  bool Compile();
  // Draws the smoothed state into in.drawFbo; false when it cannot draw (nothing written there).
  bool Run(const ffglex::FFGLScreenQuad& quad, const BodySmoothingInputs& in);
  // Gives back every GL object; called from the clean-up hook.
  void Release();

  // Program readiness by the names the framework reports them under.
  bool ProgramReady(const char* which) const;

 private:
  ffglex::FFGLShader smoothProgram_;
  ffglex::FFGLShader sumProgram_;
  ffglex::FFGLShader spreadProgram_;
  ffglex::FFGLShader memberProgram_;
  ffglex::FFGLShader copyProgram_;
  // Blocks of 32 x 32 field texels: sums of the displacement and of the spring velocity, then
  // the same spread over their neighbours.
  ffglex::FFGLFBO sumTargets_[4];
  GLuint sumFbo_ = 0;  // sumTargets_[0] and [1] as the two outputs of one draw
  void ReleaseSumFbo();
  // Blocks of 8 x 8 field texels, for how near a texel is to a body ("Full Frame" scope):
  // [0] the share of each block that clearly moves now, [1] and [2] the lasting body field
  // (this frame's and the last, alternately), [3] that field spread.
  ffglex::FFGLFBO coverTargets_[4];
  // coverTargets_[0] with a target of its size for the sum program's second output, which these
  // sums do not use: drawn with the same outputs as sumFbo_, the program needs one build of its
  // machine code on a software renderer instead of two.
  ffglex::FFGLFBO coverSpill_;
  GLuint coverFbo_ = 0;
  void ReleaseCoverFbo();
  int memberIndex_ = 0;
};

}  // namespace fx
