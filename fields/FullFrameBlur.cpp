// The mask blurs in full-frame scope, at one texture read per texel instead of 25. There the
// mask pass writes a mask of exactly 1 at every texel, so every tap of the blur program reads
// the same value as its centre tap: a filtered read of a constant texture returns the
// constant. This program is the blur program with each tap replaced by the centre read, so
// its sums are the blur program's sums over the same weights in the same order, and it runs
// as two passes like the blur program (horizontal into the blur scratch target, vertical
// back), so the mask (r) and the luma (a), which the blurs pass through, go through the same
// two filtered reads at the same coordinates as before. The results are those of the blurs.
#include "fields/MaskField.h"
#include "fields/FieldPass.h"
#include "fields/FieldShaders.h"

namespace fx {

const char* const kFullFrameBlurFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform float passIndex;

void main() {
  vec4 q = texture(src, uv);
  bool hor = passIndex < 0.5;
  float smallTap = hor ? q.r : q.g;
  float largeTap = hor ? q.r : q.b;
  float small = 0.0;
  float smallW = 0.0;
  for (int i = -4; i <= 4; ++i) {
    float w = exp(-float(i * i) / 8.0);
    small += smallTap * w;
    smallW += w;
  }
  float large = 0.0;
  float largeW = 0.0;
  for (int i = -7; i <= 7; ++i) {
    float w = exp(-float(i * i) / 32.0);
    large += largeTap * w;
    largeW += w;
  }
  fragColor = vec4(q.r, small / smallW, large / largeW, q.a);
}
)";

}  // namespace fx

namespace fx {

bool MaskField::FullFrameBlur(const ffglex::FFGLScreenQuad& quad, int w, int h) {
  if (!fullFrameBlurProgram_.IsReady()) return false;
  fullFrameBlurProgram_.Set("src", 0);
  fullFrameBlurProgram_.Set("passIndex", 0.f);
  DrawFieldPass(quad, fullFrameBlurProgram_, scratch_.GetGLID(), w, h, raw_.GetTextureID());
  fullFrameBlurProgram_.Set("passIndex", 1.f);
  DrawFieldPass(quad, fullFrameBlurProgram_, raw_.GetGLID(), w, h, scratch_.GetTextureID());
  return true;
}

}  // namespace fx
