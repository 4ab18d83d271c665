// GLSL shared by the composite programs: what a piece looks like on screen and how it is laid
// over the effect picture. The plain composite (DebrisComposite.cpp) and the tiled one
// (DebrisTiles.cpp) both draw pieces with exactly this text, so they make the same picture.
#pragma once

#include <GL/glew.h>

#include <initializer_list>
#include <string>

#include "host/Shader.h"

namespace fx {

struct DebrisCompositeInputs;

// The hash h21 of the simulation and the composite, exact to float rounding for arguments of any
// size. Comes first: the texts below use it.
extern const char* const kDebrisHashGLSL;

// Uniforms of the material and the clock, the Piece record and makePiece (from the four
// stage texels), the floor-shadow terms. Needs no sampler.
extern const char* const kDebrisPieceGLSL;

// The Look of a piece (pieceLook, once per piece and frame; lookRow and lookFromRows turn it into
// nine vec4 rows and back), shadeLook (one piece over the accumulators at a pixel), shadePiece
// (both at once), composeDebris (the final layering). Declares fxTex and atlasTex. Include after
// kDebrisPieceGLSL.
extern const char* const kDebrisShadeGLSL;

// "#version 410 core" followed by the given defines, one per line ("SHAPE 3"), ready for the
// texts above and a main().
std::string DebrisProgramHeader(std::initializer_list<const char*> defines);

// Uniform names every composite program may have (null-terminated), looked up at compile time
// so that no frame looks one up.
extern const char* const kDebrisUniformNames[];

// Sets the material, clock and viewport uniforms of a composite program.
void SetDebrisUniforms(ffglex::FFGLShader& s, const DebrisCompositeInputs& in, const GLint view[4]);

}  // namespace fx
