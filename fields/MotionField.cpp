/*
 * Detects per-texel motion by comparing this frame's luma, written by the mask pass, with the
 * previous luma kept in b. It keeps a trail in r that decays and spreads to its four neighbours.
 * Two targets alternate through index_. warm_ zeroes the raw motion for the first two frames after
 * MakeTargets, until a previous luma exists. Run skips when Advanced has set drawn_.
 */
#include "fields/MotionField.h"

#include "fields/FieldPass.h"
#include "fields/FieldShaders.h"
#include "shaders/Passes.h"

namespace fx {

// r: trail, g: raw motion of this frame, b: luma of this frame (premultiplied colour, four taps
// per texel). The threshold goes from 0.14 at sens 0 down to 0.012 at sens 1, full response at
// 2.5 times the threshold plus 0.02.
const char* const kMotionFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D prevTex;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;

// The mean premultiplied luma of the four input taps, 0.25 * (l(-x, -y) + l(+x, -y) + l(-x, +y)
// + l(+x, +y)) with the taps a quarter texel from the centre, as the mask pass wrote it
// (fields/FrameLuma.cpp).
uniform sampler2D lumaTex;

void main() {
  float lc = texelFetch(lumaTex, ivec2(gl_FragCoord.xy), 0).r;
  vec4 p = texture(prevTex, uv);
  float thr = mix(0.14, 0.012, sens);
  float raw = smoothstep(thr, 2.5 * thr + 0.02, abs(lc - p.b)) * warm;
  float nb = 0.25 * (texture(prevTex, uv + vec2(fieldTexel.x, 0.0)).r +
                     texture(prevTex, uv - vec2(fieldTexel.x, 0.0)).r +
                     texture(prevTex, uv + vec2(0.0, fieldTexel.y)).r +
                     texture(prevTex, uv - vec2(0.0, fieldTexel.y)).r);
  float hist = max(raw, mix(p.r, nb, 0.5) * decay);
  fragColor = vec4(hist, raw, lc, 1.0);
}
)";

}  // namespace fx

namespace fx {

bool MotionField::Compile() { return program_.Compile(kFullscreenVS, kMotionFS); }

bool MotionField::MakeTargets(int w, int h) {
  for (ffglex::FFGLFBO& t : targets_) {
    t.Release();
    if (!t.Initialise(w, h, GL_RGBA16F)) return false;
  }
  // Clearing both targets starts the trail and the stored luma at zero.
  ClearTarget(targets_[0].GetGLID());
  ClearTarget(targets_[1].GetGLID());
  warm_ = 2;
  return true;
}

void MotionField::Run(const ffglex::FFGLScreenQuad& quad, const MotionFrameInputs& in) {
  if (drawn_ || !program_.IsReady() || !in.lumaTex) return;
  ffglex::FFGLFBO& prev = targets_[index_];
  ffglex::FFGLFBO& next = targets_[1 - index_];
  if (!prev.Exists() || !next.Exists()) return;

  program_.Set("lumaTex", 0);
  program_.Set("prevTex", 1);
  program_.Set("fieldTexel", in.field.texel[0], in.field.texel[1]);
  // The threshold comes from sens. At sens 0.5 it is mix(0.14, 0.012, 0.5) = 0.076, and full
  // response is reached at a luma change of 2.5 * 0.076 + 0.02 = 0.21.
  program_.Set("sens", in.sens);
  program_.Set("decay", in.decay);
  program_.Set("warm", warm_ < 1 ? 1.f : 0.f);
  DrawFieldPass(quad, program_, next.GetGLID(), in.field.w, in.field.h, in.lumaTex,
                prev.GetTextureID());
  // The target just written becomes the previous one for the next frame.
  index_ = 1 - index_;
  if (warm_ > 0) --warm_;
}

// Used when the field tail wrote the next target. It advances as Run would, and drawn_ keeps a
// later Run from drawing again.
void MotionField::Advanced() {
  index_ = 1 - index_;
  if (warm_ > 0) --warm_;
  drawn_ = true;
}

void MotionField::Release() {
  program_.FreeGLResources();
  targets_[0].Release();
  targets_[1].Release();
}

}  // namespace fx
