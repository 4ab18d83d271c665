// The mask blurs in full-frame scope, as one copy instead of two blur passes. There the mask
// pass writes a mask of exactly 1 at every texel (r), and each Gaussian of the blur passes adds
// its weights times 1.0 in the same order as it adds the weights themselves, so both the small
// (g) and the large (b) blur come out as exactly 1.0, while r and the luma (a) pass through
// untouched. This program writes that result, (r, r, r, a), from the raw mask target into the
// blur scratch target, which the smoothing pass then reads in place of the raw mask target: the
// same values, from one read per texel instead of two passes of 25.
#include "core/FXBase.h"
#include "fields/FieldPass.h"
#include "fields/FieldShaders.h"

namespace fx {

const char* const kFullFrameBlurFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;

void main() {
  vec4 q = texture(src, uv);
  fragColor = vec4(q.r, q.r, q.r, q.a);
}
)";

}  // namespace fx

void FXBase::ResolveMaskUniforms() {
  // A change of scope switches between this program and the blur program; their uniforms are
  // looked up now so that the first frame after the switch looks nothing up.
  for (const char* name : {"src", "dir", "passIndex"}) blurProgram.FindUniform(name);
  fullFrameBlurProgram.FindUniform("src");
}

GLuint FXBase::FullFrameBlur(FXFrame& f) {
  if (!fullFrameBlurProgram.IsReady()) return 0;
  fullFrameBlurProgram.Set("src", 0);
  fx::DrawFieldPass(quad, fullFrameBlurProgram, blurScratchTarget.GetGLID(), f.fieldW, f.fieldH,
                    rawMaskTarget.GetTextureID());
  return blurScratchTarget.GetTextureID();
}
