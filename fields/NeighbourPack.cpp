// The neighbour spread of the physics program reads, at eight points around every texel, the
// soft mask (g of the mask field) and last frame's body velocity (rg of the physics field): 16
// filtered reads per texel. This pass copies those three channels texel for texel into one
// target of the same size, format and sampling, (velocity x, velocity y, soft mask, 0), so the
// physics program takes both from one read per point. A filtered read interpolates every channel
// on its own from the four texels around the point, so at the same coordinate it returns the same
// values as the two reads did: the copy is exact (16-bit floats in and out, fetched without
// filtering) and the physics program computes its coordinates as before.
#include "core/FXBase.h"
#include "fields/FieldPass.h"
#include "fields/FieldShaders.h"

namespace fx {

const char* const kNeighbourPackFS = R"(#version 410 core
out vec4 fragColor;
uniform sampler2D fieldTex;
uniform sampler2D physTex;

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  fragColor = vec4(texelFetch(physTex, p, 0).rg, texelFetch(fieldTex, p, 0).g, 0.0);
}
)";

}  // namespace fx

GLuint FXBase::PackNeighbours(FXFrame& f, GLuint physics) {
  // Packed already, with the mask smoothing (fields/FieldTail.cpp).
  if (neighboursPackedFrom == physics && neighbourTarget.Exists()) return neighbourTarget.GetTextureID();
  if (!neighbourPackProgram.IsReady()) return 0;
  if (!neighbourTarget.Exists() || neighbourTarget.GetWidth() != f.fieldW ||
      neighbourTarget.GetHeight() != f.fieldH) {
    ReleaseFieldTailFbos();  // they write into it
    neighbourTarget.Release();
    // The format of the mask and physics fields, so the copied texels keep their values.
    if (!neighbourTarget.Initialise(f.fieldW, f.fieldH, GL_RGBA16F)) return 0;
  }
  neighbourPackProgram.Set("fieldTex", 0);
  neighbourPackProgram.Set("physTex", 1);
  fx::DrawFieldPass(quad, neighbourPackProgram, neighbourTarget.GetGLID(), f.fieldW, f.fieldH,
                    maskFields[maskFieldIndex].GetTextureID(), physics);
  return neighbourTarget.GetTextureID();
}
