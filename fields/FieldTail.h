// The last draws of the mask and motion fields and the physics' neighbour pack, in one draw with
// three outputs (fields/FieldTail.cpp says why the result is the same). It writes into the three
// pass objects' targets and advances them; where any piece is missing, the passes draw on their
// own.
#pragma once

#include <GL/glew.h>

#include "fields/FieldPass.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"

namespace fx {

class MaskField;
class MotionField;
class BodyPhysics;

// What one tail draw reads besides the three passes.
struct FieldTailInputs {
  FieldGrid field;  // the field set's size and texel
  float amin = 1.f;    // the mask smoothing's follow rate
  float sens = 0.5f;   // Motion_Sens
  float decay = 0.f;   // the motion trail's decay for the step
};

class FieldTail {
 public:
  bool Compile();
  // The three draws in one; false when it did not draw (the passes then draw on their own).
  bool Run(const ffglex::FFGLScreenQuad& quad, const FieldTailInputs& in, MaskField& mask,
           MotionField& motion, BodyPhysics& physics);
  // Its framebuffers, made with the targets of one field set.
  void ReleaseFbos();
  void Release();
  bool ProgramReady() const { return program_.IsReady(); }
  // For tests: the three passes draw on their own.
  void Split(bool split) { split_ = split; }

 private:
  ffglex::FFGLShader program_;
  // Framebuffers by [next mask member + 2 x next motion member], the textures and the neighbour
  // target's generation they were made with.
  GLuint fbos_[4] = {0, 0, 0, 0};
  GLuint textures_[5] = {0, 0, 0, 0, 0};
  unsigned neighbourGeneration_ = 0;
  bool split_ = false;
};

}  // namespace fx
