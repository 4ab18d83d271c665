// The input stabiliser: keeps a keyed person's alpha edge steady from frame to frame. Its output
// replaces the host input as the frame input of every later pass. The motion reveal, which
// compares two stabilised frames, runs right after it (fields/Reveal.cpp) and lives here too,
// since it reads the stabiliser's pair and follows its size.
#pragma once

#include <GL/glew.h>

#include "host/FBO.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"

namespace fx {

// What one stabiliser frame reads from the rest of the frame.
struct StabiliserFrameInputs {
  GLuint input = 0;               // the host input texture
  int inputW = 0, inputH = 0;     // its size as the host reports it
  bool scaled = false;            // the main pass renders at a reduced size
  int renderW = 0, renderH = 0;   // that size
  float smoothing = 1.f;          // how far the alpha follows per frame (amin)
  bool reveal = false;            // the motion reveal runs after the stabiliser
  float revealSens = 0.6f;        // Motion_Sens
  float revealDecay = 0.f;        // trail decay for this frame's step
};

class InputStabiliser {
 public:
  // The stabiliser program, at GL initialisation; false when it does not compile.
  bool Compile();
  // Whether the stabiliser (and the reveal) run this frame. A stabiliser that starts again, or a
  // reveal that starts, warms up afresh.
  void Switch(bool run, bool reveal);
  // The stabiliser draw and, when asked, the reveal. Returns the stabilised input, or 0 when the
  // stabiliser could not draw (the host input stays the frame input).
  GLuint Run(const ffglex::FFGLScreenQuad& quad, const StabiliserFrameInputs& in);
  // Gives back every GL object; called from the clean-up hook.
  void Release();

  bool ProgramReady() const { return program_.IsReady(); }
  bool RevealProgramReady() const { return revealProgram_.IsReady(); }
  GLuint StabilisedTexture() const { return targets_[index_].GetTextureID(); }
  bool RevealExists() const { return revealTargets_[revealIndex_].Exists(); }
  GLuint RevealTexture() const { return revealTargets_[revealIndex_].GetTextureID(); }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  ffglex::FFGLShader program_;
  ffglex::FFGLShader revealProgram_;
  bool revealProgramFailed_ = false;
  ffglex::FFGLFBO targets_[2];
  ffglex::FFGLFBO revealTargets_[2];
  int index_ = 0, revealIndex_ = 0;
  int width_ = 0, height_ = 0;
  int warm_ = 2, revealWarm_ = 2;
  bool active_ = false, revealActive_ = false;
};

}  // namespace fx
