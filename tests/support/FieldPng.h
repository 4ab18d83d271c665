// Writes analysis-field textures as PNG pictures for diagnosis (the fields are floats; a picture
// maps a chosen range of values to 0..255). Test support only: the plugin never writes files.
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

namespace fxtest {

// Reads level 0 of a 2D texture as RGBA floats; w and h receive its size. Empty on failure.
std::vector<float> ReadTextureFloats(GLuint texture, int* w, int* h);

// Writes RGBA float pixels (bottom row first, as GL reads them) as an 8-bit PNG, top row first.
// `channels` picks the source channel of each picture channel, e.g. "rgb", "rrr" (grey from
// r) or "ba0" (b and a as red and green, blue 0); '0' and '1' give constants. Each value maps
// from [lo, hi] to [0, 255] and is clamped. The picture is opaque.
bool WriteFloatsPng(const std::string& path, const std::vector<float>& rgba, int w, int h,
                    const char* channels = "rgb", float lo = 0.f, float hi = 1.f);

// ReadTextureFloats followed by WriteFloatsPng.
bool WriteTexturePng(const std::string& path, GLuint texture, const char* channels = "rgb",
                     float lo = 0.f, float hi = 1.f);

}  // namespace fxtest
