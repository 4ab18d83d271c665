// The mask field: where the person (or, in full-frame scope, the whole picture) is, at field
// size. Four draws per frame: the mask itself into the raw mask target, a horizontal and a
// vertical blur through the scratch target, and a temporal smoothing into the mask field pair.
#include "core/FXBase.h"
#include "fields/FieldPass.h"
#include "fields/FieldShaders.h"

namespace fx {

// r: mask averaged over 2 x 2 taps per texel; a: luma of the straight colour times alpha.
// maskMode 0 takes the input's alpha, 1 a luma key on the straight colour, 2 the full frame.
// Output 1: the motion pass's luma of the same taps (fields/FrameLuma.cpp).
const char* const kMaskFS = R"(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 motionLuma;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;

void main() {
  vec2 e = fieldTexel * 0.25;
  int mode = int(floor(maskMode + 0.5));
  float maskSum = 0.0;
  float lumaSum = 0.0;
  float lp[4];
  for (int t = 0; t < 4; ++t) {
    vec2 o = vec2((t & 1) == 0 ? -e.x : e.x, t < 2 ? -e.y : e.y);
    vec4 k = texture(inputTexture, clamp(uv + o, 0.0, 1.0) * maxUV);
    vec3 c = k.rgb;
    lp[t] = dot(c, vec3(0.299, 0.587, 0.114));
    vec3 s = k.a > 1e-4 ? k.rgb / k.a : vec3(0.0);
    float y = dot(s, vec3(0.299, 0.587, 0.114));
    float m = k.a;
    if (mode == 1) {
      m = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * (k.a >= 1e-4 ? 1.0 : 0.0);
    } else if (mode == 2) {
      m = 1.0;
    }
    maskSum += m;
    lumaSum += y * k.a;
  }
  fragColor = vec4(maskSum * 0.25, 0.0, 0.0, lumaSum * 0.25);
  motionLuma = vec4(0.25 * (lp[0] + lp[1] + lp[2] + lp[3]), 0.0, 0.0, 1.0);
}
)";

// Separable Gaussian blurs of the mask: small (sigma 2 texels, 9 taps) into g, large (sigma 12
// texels, 15 taps every third texel) into b. The horizontal pass reads the mask from r, the
// vertical pass reads the horizontal results from g and b. Edge texels repeat (clamped).
const char* const kBlurFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;

void main() {
  vec4 q = texture(src, uv);
  bool hor = passIndex < 0.5;
  float small = 0.0;
  float smallW = 0.0;
  for (int i = -4; i <= 4; ++i) {
    float w = exp(-float(i * i) / 8.0);
    vec4 s = texture(src, uv + dir * float(i));
    small += (hor ? s.r : s.g) * w;
    smallW += w;
  }
  float large = 0.0;
  float largeW = 0.0;
  for (int i = -7; i <= 7; ++i) {
    float w = exp(-float(i * i) / 32.0);
    vec4 s = texture(src, uv + dir * float(3 * i));
    large += (hor ? s.r : s.b) * w;
    largeW += w;
  }
  fragColor = vec4(q.r, small / smallW, large / largeW, q.a);
}
)";

// Temporal smoothing per channel: small changes follow by amin per frame, changes of 0.35 or
// more are taken at once. While warming up the new field is copied.
const char* const kMaskSmoothFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main() {
  vec4 n = texture(curTex, uv);
  if (warm < 0.5) {
    fragColor = n;
    return;
  }
  vec4 p = texture(prevTex, uv);
  vec4 w = clamp(amin + smoothstep(0.06, 0.35, abs(n - p)), 0.0, 1.0);
  fragColor = mix(p, n, w);
}
)";

}  // namespace fx

void FXBase::RunMaskField(FXFrame& f, int maskMode, float lumaKey, float amin) {
  if (!maskProgram.IsReady() || !blurProgram.IsReady() || !maskSmoothProgram.IsReady()) return;
  frameLumaReady = false;
  motion.BeginFrame();
  bodyPhysics.BeginFrame();
  if (!rawMaskTarget.Exists() || !blurScratchTarget.Exists()) return;
  const int w = f.fieldW, h = f.fieldH;

  maskProgram.Set("inputTexture", 0);
  maskProgram.Set("maxUV", f.maxUV[0], f.maxUV[1]);
  maskProgram.Set("fieldTexel", f.fieldTexel[0], f.fieldTexel[1]);
  maskProgram.Set("maskMode", static_cast<float>(maskMode));
  maskProgram.Set("lumaKey", lumaKey);
  // With a motion field, the framebuffer that also takes the motion pass's luma.
  const GLuint withLuma = motionFlag ? MaskDrawFbo(f) : 0;
  fx::DrawFieldPass(quad, maskProgram, withLuma ? withLuma : rawMaskTarget.GetGLID(), w, h,
                    f.frameInput);
  frameLumaReady = withLuma != 0;

  // Full frame: the blurs of a mask of ones, one read per texel (fields/FullFrameBlur.cpp).
  if (maskMode != 2 || !FullFrameBlur(f)) {
    blurProgram.Set("src", 0);
    blurProgram.Set("dir", f.fieldTexel[0], 0.f);
    blurProgram.Set("passIndex", 0.f);
    fx::DrawFieldPass(quad, blurProgram, blurScratchTarget.GetGLID(), w, h,
                      rawMaskTarget.GetTextureID());
    blurProgram.Set("dir", 0.f, f.fieldTexel[1]);
    blurProgram.Set("passIndex", 1.f);
    fx::DrawFieldPass(quad, blurProgram, rawMaskTarget.GetGLID(), w, h,
                      blurScratchTarget.GetTextureID());
  }

  // With the motion field, the smoothing, the motion pass and the neighbour pack in one draw.
  if (RunFieldTail(f, amin)) return;
  ffglex::FFGLFBO& prev = maskFields[maskFieldIndex];
  ffglex::FFGLFBO& next = maskFields[1 - maskFieldIndex];
  if (!next.Exists()) return;
  maskSmoothProgram.Set("curTex", 0);
  maskSmoothProgram.Set("prevTex", 1);
  maskSmoothProgram.Set("amin", amin);
  maskSmoothProgram.Set("warm", maskWarm < 1 ? 1.f : 0.f);
  fx::DrawFieldPass(quad, maskSmoothProgram, next.GetGLID(), w, h, rawMaskTarget.GetTextureID(),
                    prev.GetTextureID());
  maskFieldIndex = 1 - maskFieldIndex;
  if (maskWarm > 0) --maskWarm;
}
