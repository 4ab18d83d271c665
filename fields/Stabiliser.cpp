// The input stabiliser: keeps a keyed person's alpha edge steady from frame to frame. Its
// output replaces the host input as the frame input of every later pass. The motion reveal,
// which compares two stabilised frames, runs right after it (fields/Reveal.cpp).
#include <algorithm>

#include "core/FXBase.h"
#include "core/Passes.h"
#include "fields/FieldPass.h"
#include "fields/FieldShaders.h"
#include "fields/Reveal.h"

namespace fx {

// Small alpha changes follow by amin per frame, large ones (0.45 or more) at once. The colour is
// the newest one available: this frame's where its alpha is above 0.02, else the previous
// stabilised colour, so a fading edge keeps its colour. While warming up the input is copied.
const char* const kStabiliseFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main() {
  vec4 n = texture(inputTexture, uv);
  if (warm < 0.5) {
    fragColor = n;
    return;
  }
  vec4 p = texture(prevTex, uv);
  float k = clamp(amin + smoothstep(0.1, 0.45, abs(n.a - p.a)), 0.0, 1.0);
  float a = mix(p.a, n.a, k);
  vec3 s = vec3(0.0);
  if (n.a > 0.02) {
    s = n.rgb / n.a;
  } else if (p.a > 1e-3) {
    s = p.rgb / p.a;
  }
  fragColor = vec4(s * a, a);
}
)";

}  // namespace fx

namespace {

// Makes both members of a pair at the given size; on failure neither is left.
bool MakePair(ffglex::FFGLFBO (&pair)[2], int w, int h) {
  pair[0].Release();
  pair[1].Release();
  if (pair[0].Initialise(w, h, GL_RGBA8) && pair[1].Initialise(w, h, GL_RGBA8)) return true;
  pair[0].Release();
  pair[1].Release();
  return false;
}

}  // namespace

void FXBase::RunStabiliserAndReveal(FXFrame& f, float smoothing, bool reveal) {
  if (!f.input || !stabiliserProgram.IsReady()) return;

  // The pair follows the input's texture size, limited to the render size when scaled.
  int w = std::max(1, static_cast<int>(f.input->HardwareWidth));
  int h = std::max(1, static_cast<int>(f.input->HardwareHeight));
  // Never larger than the texture really is: a host that reports a far larger one would have
  // the pair made at that size (16384 x 16384 is two gigabytes).
  int realW = 0, realH = 0;
  if (ffglqs::Effect::TextureLevelSize(f.input->Handle, &realW, &realH)) {
    w = std::min(w, realW);
    h = std::min(h, realH);
  }
  if (f.scaled) {
    w = std::min(w, f.renderW);
    h = std::min(h, f.renderH);
  }
  if (w != stabWidth || h != stabHeight || !stabTargets[0].Exists() || !stabTargets[1].Exists()) {
    revealTargets[0].Release();
    revealTargets[1].Release();
    stabWarm = 2;
    revealWarm = 2;
    if (!MakePair(stabTargets, w, h)) {
      stabWidth = stabHeight = 0;
      return;
    }
    stabWidth = w;
    stabHeight = h;
  }

  const int prev = stabIndex;
  stabiliserProgram.Set("inputTexture", 0);
  stabiliserProgram.Set("prevTex", 1);
  stabiliserProgram.Set("amin", smoothing);
  stabiliserProgram.Set("warm", stabWarm < 1 ? 1.f : 0.f);
  fx::DrawFieldPass(quad, stabiliserProgram, stabTargets[1 - prev].GetGLID(), stabWidth,
                    stabHeight, f.input->Handle, stabTargets[prev].GetTextureID());
  stabIndex = 1 - prev;
  if (stabWarm > 0) --stabWarm;
  f.frameInput = stabTargets[stabIndex].GetTextureID();

  if (!reveal) return;
  if (!revealProgram.IsReady() && !revealProgramFailed) {
    if (!revealProgram.Compile(fx::kFullscreenVS, fx::kRevealFS)) revealProgramFailed = true;
  }
  if (!revealProgram.IsReady()) return;
  if (!revealTargets[0].Exists()) {
    if (!MakePair(revealTargets, stabWidth, stabHeight)) return;
    fx::ClearTarget(revealTargets[0].GetGLID());
    fx::ClearTarget(revealTargets[1].GetGLID());
    revealWarm = 2;
  }
  fx::RevealInputs in;
  in.current = stabTargets[stabIndex].GetTextureID();
  in.previous = stabTargets[prev].GetTextureID();
  in.width = stabWidth;
  in.height = stabHeight;
  in.sens = ParamValue("Motion_Sens", 0.6f);
  in.decay = fx::TrailDecay(ParamValue("Motion_Decay", 0.92f), frameStep);
  in.warm = revealWarm < 1 && stabWarm < 1;
  fx::DrawReveal(quad, revealProgram, revealTargets, &revealIndex, in);
  if (revealWarm > 0) --revealWarm;
}
