#include "fields/Stabiliser.h"

#include <algorithm>

#include "shaders/Passes.h"
#include "fields/FieldPass.h"
#include "fields/FieldShaders.h"
#include "fields/Reveal.h"
#include "host/ffglqs_Effect.h"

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

namespace fx {

bool InputStabiliser::Compile() { return program_.Compile(kFullscreenVS, kStabiliseFS); }

void InputStabiliser::Switch(bool run, bool reveal) {
  if (!run) {
    active_ = false;
    revealActive_ = false;
    return;
  }
  if (!active_) {
    warm_ = 2;
    revealWarm_ = 2;
  }
  if (reveal && !revealActive_) revealWarm_ = 2;
  active_ = true;
  revealActive_ = reveal;
}

GLuint InputStabiliser::Run(const ffglex::FFGLScreenQuad& quad, const StabiliserFrameInputs& in) {
  if (!in.input || !program_.IsReady()) return 0;

  // The pair follows the input's texture size, limited to the render size when scaled.
  int w = std::max(1, in.inputW);
  int h = std::max(1, in.inputH);
  // Never larger than the texture really is: a host that reports a far larger one would have
  // the pair made at that size (16384 x 16384 is two gigabytes).
  int realW = 0, realH = 0;
  if (ffglqs::Effect::TextureLevelSize(in.input, &realW, &realH)) {
    w = std::min(w, realW);
    h = std::min(h, realH);
  }
  if (in.scaled) {
    w = std::min(w, in.renderW);
    h = std::min(h, in.renderH);
  }
  if (w != width_ || h != height_ || !targets_[0].Exists() || !targets_[1].Exists()) {
    revealTargets_[0].Release();
    revealTargets_[1].Release();
    warm_ = 2;
    revealWarm_ = 2;
    if (!MakePair(targets_, w, h)) {
      width_ = height_ = 0;
      return 0;
    }
    width_ = w;
    height_ = h;
  }

  const int prev = index_;
  program_.Set("inputTexture", 0);
  program_.Set("prevTex", 1);
  program_.Set("amin", in.smoothing);
  program_.Set("warm", warm_ < 1 ? 1.f : 0.f);
  DrawFieldPass(quad, program_, targets_[1 - prev].GetGLID(), width_, height_, in.input,
                targets_[prev].GetTextureID());
  index_ = 1 - prev;
  if (warm_ > 0) --warm_;
  const GLuint stabilised = targets_[index_].GetTextureID();

  if (!in.reveal) return stabilised;
  if (!revealProgram_.IsReady() && !revealProgramFailed_) {
    if (!revealProgram_.Compile(kFullscreenVS, kRevealFS)) revealProgramFailed_ = true;
  }
  if (!revealProgram_.IsReady()) return stabilised;
  if (!revealTargets_[0].Exists()) {
    if (!MakePair(revealTargets_, width_, height_)) return stabilised;
    ClearTarget(revealTargets_[0].GetGLID());
    ClearTarget(revealTargets_[1].GetGLID());
    revealWarm_ = 2;
  }
  RevealInputs r;
  r.current = targets_[index_].GetTextureID();
  r.previous = targets_[prev].GetTextureID();
  r.width = width_;
  r.height = height_;
  r.sens = in.revealSens;
  r.decay = in.revealDecay;
  r.warm = revealWarm_ < 1 && warm_ < 1;
  DrawReveal(quad, revealProgram_, revealTargets_, &revealIndex_, r);
  if (revealWarm_ > 0) --revealWarm_;
  return stabilised;
}

void InputStabiliser::Release() {
  program_.FreeGLResources();
  revealProgram_.FreeGLResources();
  for (int i = 0; i < 2; ++i) {
    targets_[i].Release();
    revealTargets_[i].Release();
  }
  width_ = height_ = 0;
  active_ = false;
  revealActive_ = false;
  revealProgramFailed_ = false;
}

}  // namespace fx
