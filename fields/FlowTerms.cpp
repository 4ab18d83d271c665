// Flow terms of the physics program, once per field texel. The Lucas-Kanade window of the
// physics program takes 25 samples, each needing the tracking signal at four neighbours (the
// spatial gradient), at the sample itself and in the previous frame: 150 reads per texel. This
// pass writes, for every texel centre p, the three differences those samples are made of:
//   r = sig(p + ex) - sig(p - ex),  g = sig(p + ey) - sig(p - ey),  b = sig(p) - prevSig(p),
// and the physics program reads them with one filtered read per sample. The window's samples lie
// on a grid of 1.5 texels, between texel centres; bilinear filtering is linear and the four
// neighbours sit a whole texel away, so the filtered difference at a sample equals the
// difference of the filtered signals there (the same weights apply to every term). The target
// holds 32-bit floats, so the stored differences are those the program computed before. The
// window reaches 3 texels beyond the field's border, where the signal is the edge-clamped one
// (constant beyond the last texel centre, still linear between centres); the target therefore
// extends kFlowMargin texels past every edge and holds the differences of the clamped signal
// there too, so that the filtered read matches the original reads up to the border and beyond.
// The flow changes only by float rounding order.
#include "fields/FieldPass.h"
#include "fields/Physics.h"
#include "fields/FieldShaders.h"

namespace fx {

const char* const kFlowTermsFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fieldTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float margin;  // texels of the target beyond each edge of the field

float sig(vec2 q) {
  vec4 f = texture(fieldTex, q);
  return 0.75 * f.g + 0.25 * f.a;
}

void main() {
  // This texel centre in field uv; outside 0..1 in the margin.
  vec2 p = (gl_FragCoord.xy - vec2(margin)) * fieldTexel;
  vec2 ex = vec2(fieldTexel.x, 0.0);
  vec2 ey = vec2(0.0, fieldTexel.y);
  vec4 v = texture(physVTex, p);
  fragColor = vec4(sig(p + ex) - sig(p - ex), sig(p + ey) - sig(p - ey),
                   sig(p) - (0.75 * v.b + 0.25 * v.a), 0.0);
}
)";

}  // namespace fx

namespace fx {

GLuint BodyPhysics::RunFlowTerms(const ffglex::FFGLScreenQuad& quad, const PhysicsFrameInputs& in,
                                 GLuint springState) {
  if (!flowTermsProgram_.IsReady()) return 0;
  const int w = in.field.w + 2 * kFlowMargin, h = in.field.h + 2 * kFlowMargin;
  if (!flowTermsTarget_.Exists() || flowTermsTarget_.GetWidth() != w ||
      flowTermsTarget_.GetHeight() != h) {
    flowTermsTarget_.Release();
    if (!flowTermsTarget_.Initialise(w, h, GL_RGBA32F)) return 0;
  }
  flowTermsProgram_.Set("fieldTex", 0);
  flowTermsProgram_.Set("physVTex", 1);
  flowTermsProgram_.Set("fieldTexel", in.field.texel[0], in.field.texel[1]);
  flowTermsProgram_.Set("margin", static_cast<float>(kFlowMargin));
  DrawFieldPass(quad, flowTermsProgram_, flowTermsTarget_.GetGLID(), w, h, in.maskField,
                springState);
  // Field uv to the target's uv.
  program_.Set("flowScale", static_cast<float>(in.field.w) / static_cast<float>(w),
               static_cast<float>(in.field.h) / static_cast<float>(h));
  program_.Set("flowOffset", static_cast<float>(kFlowMargin) / static_cast<float>(w),
               static_cast<float>(kFlowMargin) / static_cast<float>(h));
  return flowTermsTarget_.GetTextureID();
}

}  // namespace fx
