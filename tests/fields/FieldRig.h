// The analysis-field tests' host: a test effect built on FXBase run in-process through the
// shared plugin runner, an input picture from float pixels, frames at a chosen host time (and,
// where a test stands for a big output, a chosen viewport), and float read-back of the fields.
#pragma once

#include <GL/glew.h>

#include <memory>
#include <string>
#include <vector>

#include "core/FXBase.h"
#include "tests/support/GLTest.h"

namespace fieldtest {

using fxtest::RGBA;

// The test effect passes its input through. With ownMotion it declares its own Motion_Sens and
// Motion_Decay (0..1 each) and reads the motion field, as a motion-driven effect does; without,
// it gets the common motion parameters and the built-in motion reveal.
class FieldEffect : public FXBase {
 public:
  explicit FieldEffect(bool ownMotion, int scopeKind = 0);
};

// Scope and Mask_Source entries.
enum Scope { kFullFrame = 0, kPerson = 1 };
enum Source { kAlpha = 0, kLumaKey = 1 };

// A picture of RGBA floats, row 0 at the bottom (GL order).
struct Picture {
  int w = 0, h = 0;
  std::vector<RGBA> px;

  Picture() = default;
  Picture(int width, int height, RGBA fill = {0.f, 0.f, 0.f, 0.f});
  RGBA& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
  const RGBA& at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
  // Fills [x0, x1) x [y0, y1), clipped to the picture.
  void Fill(int x0, int y0, int x1, int y1, RGBA c);
  // The texel that holds (u, v), both in 0..1.
  const RGBA& AtUV(float u, float v) const;
};

// Opaque grey of the given luma.
inline RGBA Grey(float luma, float alpha = 1.f) {
  return {luma * alpha, luma * alpha, luma * alpha, alpha};
}

class FieldRig {
 public:
  // The effect instantiated for a host viewport of w x h, with a host framebuffer of that size.
  FieldRig(int w, int h, bool ownMotion = true, int scopeKind = 0);

  bool Ready() const { return ready_; }
  FieldEffect& Effect() { return *effect_; }

  void SetParam(const char* name, float value);
  // Uploads the input picture (32-bit float texels).
  void SetInput(const Picture& p);
  // The host resizes its output: a new stored viewport and host framebuffer.
  void Resize(int w, int h);

  // One frame at the given host time in seconds; the next Frames continue from it.
  FFResult Frame(double time);
  // One frame `step` seconds after the last with the given host viewport on the host
  // framebuffer. A viewport larger than the framebuffer is clipped by GL, so a test can stand
  // for a big output without paying for it.
  FFResult FrameAtViewport(int vw, int vh, double step = 1.0 / 60.0);
  // Frames at 60 per second after the last.
  void Frames(int count);
  double Now() const { return clock_; }

  static Picture Read(GLuint texture);

 private:
  FieldEffect* effect_ = nullptr;  // owned by the runner
  fxtest::PluginRunner runner_;
  std::unique_ptr<fxtest::HostTarget> target_;
  fxtest::Texture input_;
  bool ready_ = false;
  double clock_ = 100.0;
};

// With the environment variable FIELD_DUMP_DIR set to a folder, writes the texture there as
// <name>.png (channels and range as tests/support/FieldPng.h); otherwise does nothing.
void DumpField(const std::string& name, GLuint texture, const char* channels = "rgb",
               float lo = 0.f, float hi = 1.f);

}  // namespace fieldtest
