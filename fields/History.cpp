// Echo history: up to four past frames of the frame input, one written per interval, shown to
// the main pass newest first with their ages.
#include <algorithm>
#include <cmath>

#include "core/FXBase.h"
#include "fields/FieldPass.h"
#include "fields/Services.h"

namespace fx {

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

bool EchoFullRefill(double lastCapture, double now, bool justMade) {
  const double since = now - lastCapture;
  return lastCapture < 0.0 || since < 0.0 || since > 1.5 || justMade;
}

int EchoSlotFor(int next, int i, int count) {
  if (count < 1) return 0;
  const int back = std::min(i, count - 1);
  return (((next - 1 - back) % count) + count) % count;
}

}  // namespace fx

void FXBase::RunEchoCapture(const FXFrame& f) {
  if (historyCount < 1 || !historyCopyProgram.IsReady()) return;

  int w = 0, h = 0;
  fx::CappedSizeFor(f.hostViewport[2], f.hostViewport[3], historyScale, &w, &h);
  bool justMade = false;
  if (echoWidth != w || echoHeight != h || !echoTargets[0].Exists()) {
    for (auto& t : echoTargets) t.Release();
    bool made = true;
    for (int i = 0; i < historyCount && made; ++i) made = echoTargets[i].Initialise(w, h, GL_RGBA8);
    echoWidth = made ? w : 0;
    echoHeight = made ? h : 0;
    justMade = true;
  }

  const double now = GetHostTime();
  const bool refill = fx::EchoFullRefill(lastCaptureTime, now, justMade);
  const double interval =
      HasParam("Delay") ? std::max(0.02, static_cast<double>(ParamValue("Delay", historyInterval)))
                        : static_cast<double>(historyInterval);
  if (echoWidth <= 0 || !(refill || now - lastCaptureTime >= interval)) return;

  historyCopyProgram.Set("inputTexture", 0);
  historyCopyProgram.Set("maxUV", f.maxUV[0], f.maxUV[1]);
  auto capture = [&](int slot) {
    fx::DrawFieldPass(quad, historyCopyProgram, echoTargets[slot].GetGLID(), echoWidth, echoHeight,
                      f.frameInput);
    captureTimes[slot] = now;
  };
  if (refill) {
    for (int slot = 0; slot < historyCount; ++slot) capture(slot);
    nextEchoSlot = 0;
  } else {
    capture(nextEchoSlot);
    nextEchoSlot = (nextEchoSlot + 1) % historyCount;
  }
  lastCaptureTime = now;
  glViewport(f.hostViewport[0], f.hostViewport[1], f.hostViewport[2], f.hostViewport[3]);
}

unsigned FXBase::BindEchoes() {
  if (historyCount < 1 || echoWidth <= 0) return 0;
  static const char* const kSamplers[4] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};
  const double now = GetHostTime();
  float ages[4] = {0.f, 0.f, 0.f, 0.f};
  unsigned units = 0;
  for (int i = 0; i < 4; ++i) {
    const int slot = fx::EchoSlotFor(nextEchoSlot, i, historyCount);
    const GLuint unit = 9 + static_cast<GLuint>(i);
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, echoTargets[slot].GetTextureID());
    shader.Set(kSamplers[i], static_cast<int>(unit));
    units |= 1u << unit;
    const double age = now - captureTimes[slot];
    ages[i] = age > 0.0 ? static_cast<float>(age) : 0.f;
  }
  glActiveTexture(GL_TEXTURE0);
  shader.Set("echoAge", ages[0], ages[1], ages[2], ages[3]);
  shader.Set("echoCount", historyCount);
  return units;
}
