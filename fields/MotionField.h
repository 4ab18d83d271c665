// The motion field: where the frame input's luma changes from one frame to the next, at field
// size, with a trail that spreads to the neighbours and fades (fields/MotionField.cpp). Its luma
// comes from the mask pass; its draw may be done by the field tail (fields/FieldTail.cpp), which
// writes the next member of the pair and then calls Advanced.
#pragma once

#include <GL/glew.h>

#include "fields/FieldPass.h"
#include "host/FBO.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"

namespace fx {

// What one motion frame reads from the rest of the frame.
struct MotionFrameInputs {
  FieldGrid field;  // the field set's size and texel
  GLuint lumaTex = 0;    // this frame's luma, written by the mask pass; 0 when it did not
  float sens = 0.5f;     // Motion_Sens
  float decay = 0.f;     // trail decay for the step
};

class MotionField {
 public:
  bool Compile();
  // The pair for a new field set, cleared; the field warms up afresh.
  bool MakeTargets(int w, int h);
  // A new frame: the motion pass has not been drawn yet.
  void BeginFrame() { drawn_ = false; }
  // The motion pass, unless the field tail drew it this frame.
  void Run(const ffglex::FFGLScreenQuad& quad, const MotionFrameInputs& in);
  // The field tail wrote the next member: it becomes current.
  void Advanced();
  void Release();

  bool ProgramReady() const { return program_.IsReady(); }
  GLuint Texture() const { return targets_[index_].GetTextureID(); }
  // For the field tail: the members of the pair, which one is current, and the warm-up weight.
  const ffglex::FFGLFBO& Member(int i) const { return targets_[i]; }
  int Index() const { return index_; }
  float WarmWeight() const { return warm_ < 1 ? 1.f : 0.f; }

 private:
  ffglex::FFGLShader program_;
  ffglex::FFGLFBO targets_[2];
  int index_ = 0, warm_ = 0;
  bool drawn_ = false;
};

}  // namespace fx
