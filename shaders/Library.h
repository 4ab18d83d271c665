// GLSL texts shared by every effect program: the safe-math block, the common library and the
// main() wrapper. Assembly.h joins them with an effect's own text.
#pragma once

namespace fxshaders {

// Guarded forms of pow, sqrt, log, log2, atan, normalize and smoothstep (fxPow ... fxSmoothstep).
// Placed ahead of the library and never rewritten itself, so it calls the built-ins.
extern const char* const kSafeMath;

// The common library: field and memory accessors, coordinates, hashes and noise, input and mask
// access, output helpers, then (after the "end common" line) the physics accessors, the 3D look
// and the brand kit. Expects resolution, time, inputTexture, i_uv and the float uniforms Scope,
// Mask_Source, Luma_Key and Inertia to be declared ahead of it; declares maxUV itself.
extern const char* const kCommonLibrary;

// main() of the main program: inertia displacement, the effect's fxMainQvo(), studio 3D look,
// motion reveal and screen logo, each behind its compile-time switch.
extern const char* const kMainWrapper;

}  // namespace fxshaders
