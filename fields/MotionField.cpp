// The motion field: where the frame input's luma changes from one frame to the next, at field
// size, with a trail that spreads to the neighbours and fades.
#include "core/FXBase.h"
#include "fields/FieldPass.h"
#include "fields/FieldShaders.h"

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

void FXBase::RunMotionField(FXFrame& f) {
  if (!motionFlag || motionDrawn || !motionProgram.IsReady() || !frameLumaReady) return;
  ffglex::FFGLFBO& prev = motionTargets[motionIndex];
  ffglex::FFGLFBO& next = motionTargets[1 - motionIndex];
  if (!prev.Exists() || !next.Exists()) return;

  motionProgram.Set("lumaTex", 0);
  motionProgram.Set("prevTex", 1);
  motionProgram.Set("fieldTexel", f.fieldTexel[0], f.fieldTexel[1]);
  motionProgram.Set("sens", ParamValue("Motion_Sens", 0.5f));
  // The step is still the previous frame's: the physics updates it after this pass.
  motionProgram.Set("decay", fx::TrailDecay(ParamValue("Motion_Decay", 0.9f), bodyPhysics.FrameStep()));
  motionProgram.Set("warm", motionWarm < 1 ? 1.f : 0.f);
  fx::DrawFieldPass(quad, motionProgram, next.GetGLID(), f.fieldW, f.fieldH,
                    frameLumaTarget.GetTextureID(),
                    prev.GetTextureID());
  motionIndex = 1 - motionIndex;
  if (motionWarm > 0) --motionWarm;
}
