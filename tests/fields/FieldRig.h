// A small in-process host for the analysis-field tests: one GL context for the whole run, a test
// effect built on FXBase, an input picture made from float pixels, a host framebuffer, frames
// driven with a chosen host time and viewport, and float read-back of the fields.
#pragma once

#include <GL/glew.h>

#include <memory>
#include <string>
#include <vector>

#include "core/FXBase.h"

namespace fieldtest {

// The test effect: passes its input through. With ownMotion it declares its own Motion_Sens and
// Motion_Decay (0..1 each) and reads the motion field, as a motion-driven effect does; without,
// it gets the common motion parameters and the built-in motion reveal.
class FieldEffect : public FXBase {
 public:
  explicit FieldEffect(bool ownMotion, int scopeKind = 0);
};

// An RGBA float picture, row 0 at the bottom (GL order).
struct Picture {
  int w = 0, h = 0;
  std::vector<float> px;

  Picture() = default;
  Picture(int width, int height, float r = 0.f, float g = 0.f, float b = 0.f, float a = 0.f);
  float* at(int x, int y) { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
  const float* at(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
  // Fills [x0, x1) x [y0, y1) (clipped) with one premultiplied colour.
  void Fill(int x0, int y0, int x1, int y1, float r, float g, float b, float a);
  // Channel c of the texel nearest to (u, v) in 0..1.
  float AtUV(float u, float v, int c) const;
};

class FieldRig {
 public:
  // Makes the effect and its GL instance for a stored (host) viewport of w x h. The host
  // framebuffer has that size too.
  FieldRig(int w, int h, bool ownMotion = true, int scopeKind = 0);
  ~FieldRig();
  FieldRig(const FieldRig&) = delete;
  FieldRig& operator=(const FieldRig&) = delete;

  bool Ready() const { return ready_; }
  FieldEffect& Effect() { return *effect_; }

  void SetParam(const char* name, float value);
  // Uploads the input picture (RGBA32F; the texture is remade when the size changes).
  void SetInput(const Picture& p);
  // The host resizes its output: a new stored viewport and host framebuffer.
  void Resize(int w, int h);

  // One host frame at the given host time in seconds. The viewport the plugin sees is the
  // framebuffer's unless vw, vh are given (a larger viewport is clipped to the framebuffer,
  // which lets a test stand for a big output cheaply). Returns the FFGL result; any GL error
  // raised during the frame fails the current test.
  unsigned Frame(double time, int vw = 0, int vh = 0);
  // Frames at 60 per second from the rig's running clock.
  void Frames(int count);
  double Now() const { return clock_; }

  static Picture Read(GLuint texture);

 private:
  void MakeHostTarget(int w, int h);
  void ReleaseHostTarget();

  std::unique_ptr<FieldEffect> effect_;
  bool ready_ = false;
  GLuint input_ = 0;
  int inW_ = 0, inH_ = 0;
  GLuint hostFbo_ = 0, hostTex_ = 0;
  int hostW_ = 0, hostH_ = 0;
  double clock_ = 100.0;
};

// When the environment variable FIELD_DUMP_DIR names a folder, writes the texture there as
// <name>.png (see tests/support/FieldPng.h for channels and range); does nothing otherwise.
void DumpField(const std::string& name, GLuint texture, const char* channels = "rgb",
               float lo = 0.f, float hi = 1.f);

}  // namespace fieldtest
