// The neighbour spread of the physics program reads, at eight points around every texel, the
// soft mask (g of the mask field) and last frame's body velocity (rg of the physics field): 16
// filtered reads per texel. This pass copies those three channels texel for texel into one
// target of the same size, format and sampling, (velocity x, velocity y, soft mask, 0), so the
// physics program takes both from one read per point. A filtered read interpolates every channel
// on its own from the four texels around the point, so at the same coordinate it returns the same
// values as the two reads did: the copy is exact (16-bit floats in and out, fetched without
// filtering) and the physics program computes its coordinates as before.
#include "fields/FieldPass.h"
#include "fields/Physics.h"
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

namespace fx {

bool BodyPhysics::EnsureNeighbourTarget(int w, int h, bool* remade) {
  *remade = false;
  if (neighbourTarget_.Exists() && neighbourTarget_.GetWidth() == w &&
      neighbourTarget_.GetHeight() == h)
    return true;
  *remade = true;
  ++neighbourGeneration_;
  neighbourTarget_.Release();
  // The format of the mask and physics fields, so the copied texels keep their values.
  return neighbourTarget_.Initialise(w, h, GL_RGBA16F);
}

GLuint BodyPhysics::PackNeighbours(const ffglex::FFGLScreenQuad& quad,
                                   const PhysicsFrameInputs& in, GLuint physics) {
  // Packed already, with the mask smoothing (fields/FieldTail.cpp).
  if (packedFrom_ == physics && neighbourTarget_.Exists()) return neighbourTarget_.GetTextureID();
  if (!packProgram_.IsReady()) return 0;
  bool remade = false;
  if (!EnsureNeighbourTarget(in.field.w, in.field.h, &remade)) return 0;
  packProgram_.Set("fieldTex", 0);
  packProgram_.Set("physTex", 1);
  DrawFieldPass(quad, packProgram_, neighbourTarget_.GetGLID(), in.field.w, in.field.h,
                in.maskField, physics);
  return neighbourTarget_.GetTextureID();
}

}  // namespace fx
