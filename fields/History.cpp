/*
 * Keeps up to four downscaled copies of the frame input in a ring of targets and hands them to the
 * main program newest first, with their ages. CappedSizeFor sizes the targets. Capture remakes
 * them when that size changes and writes one slot per interval, or every slot on a refill,
 * advancing nextSlot_. Bind maps each echo index back to a slot through EchoSlotFor, so it reads
 * nextSlot_, captureTimes_ and width_ as the last Capture left them.
 */
#include "fields/History.h"

#include <algorithm>
#include <cmath>

#include "shaders/Passes.h"
#include "fields/FieldPass.h"
#include "fields/Services.h"

namespace fx {

// Scales the host size with a floor of 8 per side, then shrinks both sides by the same factor when
// the area passes kServicePixelCap. For example, an area four times the cap gives k = 0.5, which
// halves both sides.
void CappedSizeFor(int hostW, int hostH, float scale, int* w, int* h) {
  int sw = std::max(8, static_cast<int>(std::lround(static_cast<float>(hostW) * scale)));
  int sh = std::max(8, static_cast<int>(std::lround(static_cast<float>(hostH) * scale)));
  const double pixels = static_cast<double>(sw) * static_cast<double>(sh);
  if (pixels > kServicePixelCap) {
    const double k = 1.0 / std::sqrt(pixels / kServicePixelCap);
    sw = std::max(8, static_cast<int>(sw * k));
    sh = std::max(8, static_cast<int>(sh * k));
  }
  *w = sw;
  *h = sh;
}

// A refill is needed after no capture yet, a backward jump in time, a gap over 1.5 s, or new
// targets.
bool EchoFullRefill(double lastCapture, double now, bool justMade) {
  const double since = now - lastCapture;
  return lastCapture < 0.0 || since < 0.0 || since > 1.5 || justMade;
}

// The double modulo keeps the slot non-negative, because C++ % of a negative number is negative.
// With next 1 and count 3, i 0 gives slot 0 and i 2 gives (-2 + 3) % 3 = 1. Any i past count - 1
// repeats the oldest slot.
int EchoSlotFor(int next, int i, int count) {
  if (count < 1) return 0;
  const int back = std::min(i, count - 1);
  return (((next - 1 - back) % count) + count) % count;
}

bool EchoHistory::Compile() { return program_.Compile(kFullscreenVS, kCopyFS); }

void EchoHistory::Capture(const ffglex::FFGLScreenQuad& quad, const EchoFrameInputs& in) {
  if (in.count < 1 || !program_.IsReady()) return;

  int w = 0, h = 0;
  CappedSizeFor(in.hostViewport[2], in.hostViewport[3], in.scale, &w, &h);
  bool justMade = false;
  if (width_ != w || height_ != h || !targets_[0].Exists()) {
    for (auto& t : targets_) t.Release();
    bool made = true;
    for (int i = 0; i < in.count && made; ++i) made = targets_[i].Initialise(w, h, GL_RGBA8);
    // A failed make leaves width_ at 0, which stops both captures and Bind.
    width_ = made ? w : 0;
    height_ = made ? h : 0;
    justMade = true;
  }

  const bool refill = EchoFullRefill(lastCapture_, in.now, justMade);
  if (width_ <= 0 || !(refill || in.now - lastCapture_ >= in.interval)) return;

  program_.Set("inputTexture", 0);
  program_.Set("maxUV", in.maxUV[0], in.maxUV[1]);
  auto capture = [&](int slot) {
    DrawFieldPass(quad, program_, targets_[slot].GetGLID(), width_, height_, in.frameInput);
    captureTimes_[slot] = in.now;
  };
  if (refill) {
    for (int slot = 0; slot < in.count; ++slot) capture(slot);
    nextSlot_ = 0;
  } else {
    capture(nextSlot_);
    nextSlot_ = (nextSlot_ + 1) % in.count;
  }
  lastCapture_ = in.now;
  // DrawFieldPass drew at the echo size, so the host viewport is put back.
  glViewport(in.hostViewport[0], in.hostViewport[1], in.hostViewport[2], in.hostViewport[3]);
}

unsigned EchoHistory::Bind(ffglex::FFGLShader& program, double now, int count) const {
  if (count < 1 || width_ <= 0) return 0;
  static const char* const kSamplers[4] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};
  float ages[4] = {0.f, 0.f, 0.f, 0.f};
  unsigned units = 0;
  // All four samplers are bound even when count is under 4; the clamped slots repeat the oldest
  // frame. Units 9..12 give the mask 0x1E00.
  for (int i = 0; i < 4; ++i) {
    const int slot = EchoSlotFor(nextSlot_, i, count);
    const GLuint unit = 9 + static_cast<GLuint>(i);
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, targets_[slot].GetTextureID());
    program.Set(kSamplers[i], static_cast<int>(unit));
    units |= 1u << unit;
    const double age = now - captureTimes_[slot];
    ages[i] = age > 0.0 ? static_cast<float>(age) : 0.f;
  }
  glActiveTexture(GL_TEXTURE0);
  program.Set("echoAge", ages[0], ages[1], ages[2], ages[3]);
  program.Set("echoCount", count);
  return units;
}

void EchoHistory::Release() {
  program_.FreeGLResources();
  for (auto& t : targets_) t.Release();
  nextSlot_ = 0;
  width_ = height_ = 0;
  lastCapture_ = -1.0;
}

}  // namespace fx
