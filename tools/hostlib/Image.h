// RGBA8 pictures on the CPU side of the host: the frames it decodes, generates, uploads, reads
// back and writes. Rows are stored top row first (the order of files and decoders); the GL side
// flips on upload and read-back (HostTarget.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fxhost {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, R G B A, top row first

  void Resize(int w, int h) {
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4u, 0);
  }
  bool Empty() const { return width <= 0 || height <= 0; }
  uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4u; }
  const uint8_t* Row(int y) const {
    return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4u;
  }
  const uint8_t* At(int x, int y) const { return Row(y) + static_cast<size_t>(x) * 4u; }
};

// Straight colour to premultiplied colour (rounded), in place.
void Premultiply(RgbaImage& image);
// Premultiplied to straight colour: colour * 255 / alpha, rounded and clamped; black where alpha
// is 0.
void Unpremultiply(RgbaImage& image);

// Writes an 8-bit RGBA PNG. The image is taken as premultiplied and is un-premultiplied first
// (PNG stores straight alpha).
bool WritePng(const std::string& path, const RgbaImage& premultiplied, std::string* error = nullptr);

// Largest per-channel difference between two images of the same size (-1 when sizes differ),
// and the first pixel where it occurs.
struct ImageDiff {
  int maxDelta = -1;
  int x = -1, y = -1, channel = -1;
  double meanDelta = 0.0;
};
ImageDiff CompareImages(const RgbaImage& a, const RgbaImage& b);

// Expands a printf-style frame pattern such as "out/frame_%04d.png" with a frame number. A
// pattern without a % conversion is returned unchanged. At most one integer conversion
// (%d, %0Nd) is allowed; "%%" is a literal percent sign.
bool IsFramePattern(const std::string& pattern);
std::string ExpandFramePattern(const std::string& pattern, int frame);

}  // namespace fxhost
