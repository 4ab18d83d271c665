// Shared pieces of the internal passes.
#pragma once

namespace fx {

// Vertex shader of every internal program: attribute 0 vPosition passed through, attribute 1
// vUV passed on as uv (0..1 over the target with the SDK's quad).
extern const char* const kFullscreenVS;
// History copy: inputTexture sampled at uv * maxUV.
extern const char* const kCopyFS;
// Blit: src sampled at uv.
extern const char* const kBlitFS;

}  // namespace fx
