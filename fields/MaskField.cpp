// The mask field: where the person (or, in full-frame scope, the whole picture) is, at field
// size. Four draws per frame: the mask itself into the raw mask target, a horizontal and a
// vertical blur through the scratch target, and a temporal smoothing into the mask field pair.
#include "fields/MaskField.h"

#include "fields/FieldPass.h"
#include "fields/FieldShaders.h"
#include "shaders/Passes.h"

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

namespace fx {

bool MaskField::Compile() {
  if (!maskProgram_.Compile(kFullscreenVS, kMaskFS) || !blurProgram_.Compile(kFullscreenVS, kBlurFS) ||
      !fullFrameBlurProgram_.Compile(kFullscreenVS, kFullFrameBlurFS))
    return false;
  // A change of scope switches between the full-frame blur and the blur program; their uniforms
  // are looked up now so that the first frame after the switch looks nothing up.
  for (const char* name : {"src", "dir", "passIndex"}) blurProgram_.FindUniform(name);
  for (const char* name : {"src", "passIndex"}) fullFrameBlurProgram_.FindUniform(name);
  return true;
}

bool MaskField::CompileSmoothing() { return smoothProgram_.Compile(kFullscreenVS, kMaskSmoothFS); }

bool MaskField::ProgramsReady() const {
  return maskProgram_.IsReady() && blurProgram_.IsReady() && smoothProgram_.IsReady();
}

bool MaskField::ProgramReady(const char* which) const {
  return NamedProgramReady(which, {{"mask", &maskProgram_},
                                   {"blur", &blurProgram_},
                                   {"fullFrameBlur", &fullFrameBlurProgram_},
                                   {"maskSmooth", &smoothProgram_}});
}

bool MaskField::MakeTargets(int w, int h) {
  for (ffglex::FFGLFBO* t : {&raw_, &scratch_, &fields_[0], &fields_[1]}) {
    t->Release();
    if (!t->Initialise(w, h, GL_RGBA16F)) return false;
  }
  warm_ = 2;
  return true;
}

bool MaskField::Draw(const ffglex::FFGLScreenQuad& quad, const MaskFrameInputs& in) {
  lumaReady_ = false;
  if (!raw_.Exists() || !scratch_.Exists()) return false;
  const int w = in.field.w, h = in.field.h;

  maskProgram_.Set("inputTexture", 0);
  maskProgram_.Set("maxUV", in.maxUV[0], in.maxUV[1]);
  maskProgram_.Set("fieldTexel", in.field.texel[0], in.field.texel[1]);
  maskProgram_.Set("maskMode", static_cast<float>(in.maskMode));
  maskProgram_.Set("lumaKey", in.lumaKey);
  // With a motion field, the framebuffer that also takes the motion pass's luma.
  const GLuint withLuma = in.withLuma ? LumaFbo(w, h) : 0;
  DrawFieldPass(quad, maskProgram_, withLuma ? withLuma : raw_.GetGLID(), w, h, in.frameInput);
  lumaReady_ = withLuma != 0;

  // Full frame: the blurs of a mask of ones, one read per texel (fields/FullFrameBlur.cpp).
  if (in.maskMode != 2 || !FullFrameBlur(quad, w, h)) {
    blurProgram_.Set("src", 0);
    blurProgram_.Set("dir", in.field.texel[0], 0.f);
    blurProgram_.Set("passIndex", 0.f);
    DrawFieldPass(quad, blurProgram_, scratch_.GetGLID(), w, h, raw_.GetTextureID());
    blurProgram_.Set("dir", 0.f, in.field.texel[1]);
    blurProgram_.Set("passIndex", 1.f);
    DrawFieldPass(quad, blurProgram_, raw_.GetGLID(), w, h, scratch_.GetTextureID());
  }
  return true;
}

void MaskField::Smooth(const ffglex::FFGLScreenQuad& quad, int w, int h, float amin) {
  ffglex::FFGLFBO& prev = fields_[index_];
  ffglex::FFGLFBO& next = fields_[1 - index_];
  if (!next.Exists()) return;
  smoothProgram_.Set("curTex", 0);
  smoothProgram_.Set("prevTex", 1);
  smoothProgram_.Set("amin", amin);
  smoothProgram_.Set("warm", warm_ < 1 ? 1.f : 0.f);
  DrawFieldPass(quad, smoothProgram_, next.GetGLID(), w, h, raw_.GetTextureID(),
                prev.GetTextureID());
  Advanced();
}

void MaskField::Advanced() {
  index_ = 1 - index_;
  if (warm_ > 0) --warm_;
}

void MaskField::Release() {
  maskProgram_.FreeGLResources();
  blurProgram_.FreeGLResources();
  fullFrameBlurProgram_.FreeGLResources();
  raw_.Release();
  ReleaseLumaFbo();
  luma_.Release();
  scratch_.Release();
  smoothProgram_.FreeGLResources();
  for (ffglex::FFGLFBO& t : fields_) t.Release();
}

}  // namespace fx
