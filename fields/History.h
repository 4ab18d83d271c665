// Echo history: up to four past frames of the frame input, one written per interval, shown to the
// main pass newest first with their ages. How many frames, at what scale and how often are the
// effect's options; they come with every call.
#pragma once

#include <GL/glew.h>

#include "host/FBO.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"

namespace fx {

// What one echo capture reads from the rest of the frame.
struct EchoFrameInputs {
  GLuint frameInput = 0;                   // host input, or the stabilised input
  float maxUV[2] = {1.f, 1.f};             // the used part of the input texture
  GLint hostViewport[4] = {0, 0, 0, 0};    // restored after the capture
  double now = 0.0;                        // host time, s
  int count = 0;                           // echo frames kept (0..4)
  float scale = 0.5f;                      // of the host size
  double interval = 0.1;                   // s between captures
};

class EchoHistory {
 public:
  // The copy program, at GL initialisation; false when it does not compile.
  bool Compile();
  // Makes the frames at the capped size when it changes, and captures into one slot when the
  // interval has passed (into every slot after a jump in time or a new set).
  void Capture(const ffglex::FFGLScreenQuad& quad, const EchoFrameInputs& in);
  // Binds the echo frames to units 9..12 of the bound main program with their ages and count;
  // returns the units bound, one bit each (0 when there is nothing to show).
  unsigned Bind(ffglex::FFGLShader& program, double now, int count) const;
  // Gives back every GL object; called from the clean-up hook.
  void Release();

  bool ProgramReady() const { return program_.IsReady(); }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  ffglex::FFGLShader program_;
  ffglex::FFGLFBO targets_[4];
  int nextSlot_ = 0;
  int width_ = 0, height_ = 0;
  double lastCapture_ = -1.0;
  double captureTimes_[4] = {0, 0, 0, 0};
};

}  // namespace fx
