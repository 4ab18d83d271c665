// A test effect with the echo history, the pre-pass and the state passes switched on as asked.
// Its main pass writes what it sampled into the output (use a float host target), chosen by
// its `View` parameter:
//   0 echoes: the output is cut into four columns; column i shows echo i as
//     (red of echoAt(i), echoAge[i], echoCount, width of echoTex i);
//   1 pre: preCell, where the pre program wrote (resolution, 1 / preTexel) / 255 (so that an
//     8-bit scaled render target carries it);
//   2 state: (stateCell.rgb, stateDt of the main pass), where every state pass writes
//     r = r + 1 (passes run since the last clear), g = 4 g + stateIter (the order of this
//     frame's passes, readable after a clear), b = the width of preTex seen by the pass;
//   3 clocks: (state resolution / 255, state beatClock, pre beatClock), where the pre program
//     wrote (beatClock, resolution) and every state pass (resolution, beatClock).
#pragma once

#include <string>

#include "core/FXBase.h"

namespace fxtest {

struct ServiceOptions {
  int historyCount = 0;
  float historyScale = 0.5f;
  float historyInterval = 0.1f;
  bool delayParam = false;  // an effect parameter `Delay` (0.1 s by default)
  bool pre = false;
  float preScale = 0.5f;
  double preBudget = 1036800.0;
  int preFixedW = 0, preFixedH = 0;
  bool state = false;
  float stateScale = 1.f;
  int stateIterations = 1;
};

class ServicesEffect : public FXBase {
 public:
  enum View { kEchoes = 0, kPre = 1, kState = 2, kClocks = 3 };

  explicit ServicesEffect(const ServiceOptions& o) {
    if (o.historyCount > 0) EnableHistory(o.historyCount, o.historyScale, o.historyInterval);
    if (o.pre) EnablePre(o.preScale, o.preBudget, o.preFixedW, o.preFixedH);
    if (o.state) EnableState(o.stateScale, o.stateIterations);
    AddParam(ffglqs::ParamRange::Create("View", 0.f, {0.f, 3.f}));
    if (o.delayParam) AddParam(ffglqs::ParamRange::Create("Delay", 0.1f, {0.f, 2.f}));
    SetupEffect(kText, false, 0, 2);
  }

  static constexpr const char* kText = R"GLSL(
vec4 fxPre(vec2 uv)
{
    if (View > 2.5) return vec4(beatClock, resolution, 0.0);
    return vec4(resolution, 1.0 / preTexel) / 255.0;
}

vec4 fxState(vec2 uv)
{
    if (View > 2.5) return vec4(resolution, beatClock, 0.0);
    vec4 s = stateCell(uv);
    return vec4(s.r + 1.0, s.g * 4.0 + float(stateIter), float(textureSize(preTex, 0).x), 0.0);
}

float echoWidthOf(int i)
{
    if (i == 0) return float(textureSize(echoTex0, 0).x);
    if (i == 1) return float(textureSize(echoTex1, 0).x);
    if (i == 2) return float(textureSize(echoTex2, 0).x);
    return float(textureSize(echoTex3, 0).x);
}

void main()
{
    vec2 p = gl_FragCoord.xy / resolution;
    if (View < 0.5) {
        int i = clamp(int(floor(p.x * 4.0)), 0, 3);
        fragColor = vec4(echoAt(i, p).r, echoAge[i], float(echoCount), echoWidthOf(i));
    } else if (View < 1.5) {
        fragColor = preCell(p);
    } else if (View < 2.5) {
        fragColor = vec4(stateCell(p).rgb, stateDt);
    } else {
        vec4 s = stateCell(p);
        fragColor = vec4(s.xy / 255.0, s.z, preCell(p).x);
    }
}
)GLSL";
};

}  // namespace fxtest
