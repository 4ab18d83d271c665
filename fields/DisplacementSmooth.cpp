// Spring displacement smoothing. The physics program runs one spring per field texel, forced by
// that texel's own acceleration; over a moving, textured body the velocity estimate differs from
// texel to texel and the body passes over texels at different moments, so neighbouring springs
// swing out of step and a body displaced by them falls apart into speckles. Two draws at field
// size blur the displacement (ba) of the physics target just written with a Gaussian of sigma
// 3 texels, horizontally into the blur scratch target and vertically back; the
// velocity (rg) is copied through unchanged. The blurred displacement is what the next frame's
// spring starts from, so the blur accumulates: within a body the springs are pulled into step and
// ring as one. A uniform displacement passes unchanged, so the spring's frequency, damping and
// ring-out, the 0.08 uv limit and a zero displacement at Inertia 0 are those of a single spring.
#include "core/FXBase.h"
#include "fields/FieldPass.h"
#include "fields/FieldShaders.h"

namespace fx {

// Thirteen taps, weights exp(-i^2 / 18) (sigma 3 texels) along `dir`, one texel per step.
const char* const kDisplacementSmoothFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform vec2 dir;

void main() {
  vec4 c = texture(src, uv);
  vec2 sum = c.ba;
  float wsum = 1.0;
  for (int i = 1; i <= 6; ++i) {
    float w = exp(-float(i * i) / 18.0);
    sum += w * (texture(src, uv + dir * float(i)).ba + texture(src, uv - dir * float(i)).ba);
    wsum += 2.0 * w;
  }
  fragColor = vec4(c.rg, sum / wsum);
}
)";

}  // namespace fx

void FXBase::SmoothDisplacement(FXFrame& f) {
  if (!displacementSmoothProgram.IsReady() || !blurScratchTarget.Exists()) return;
  ffglex::FFGLFBO& phys = physTargets[physIndex];
  if (!phys.Exists()) return;
  displacementSmoothProgram.Set("src", 0);
  displacementSmoothProgram.Set("dir", f.fieldTexel[0], 0.f);
  fx::DrawFieldPass(quad, displacementSmoothProgram, blurScratchTarget.GetGLID(), f.fieldW,
                    f.fieldH, phys.GetTextureID());
  displacementSmoothProgram.Set("dir", 0.f, f.fieldTexel[1]);
  fx::DrawFieldPass(quad, displacementSmoothProgram, phys.GetGLID(), f.fieldW, f.fieldH,
                    blurScratchTarget.GetTextureID());
}
