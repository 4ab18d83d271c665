// Video.h for builds without FFmpeg (the Windows host): no decoding and no encoding, so renders
// use the built-in test scene and write PNG frames. Scaling, which the contact sheet needs, is a
// plain area average.
#include "tools/hostlib/Video.h"

#include <algorithm>

namespace fxhost {
namespace {

const char kNoFFmpeg[] = "this ffglhost was built without FFmpeg";

// Stores the message only when the caller passed somewhere to put it, and always returns false so
// callers can return its result directly.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

void QuietFFmpegLog() {}

// Each output pixel is the rounded mean of a source box from [x0, x1) by [y0, y1). Scaling a
// 10-pixel-wide source to 4 columns gives the spans 0–2, 2–5, 5–7 and 7–10. When enlarging, the
// std::max keeps each box at least one pixel wide. For example, 2 columns scaled to 4 map x = 0
// and x = 1 both to source column 0.
bool ScaleImage(const RgbaImage& src, int width, int height, RgbaImage* out) {
  if (src.Empty() || width <= 0 || height <= 0) return false;
  out->Resize(width, height);
  for (int y = 0; y < height; ++y) {
    const int y0 = y * src.height / height;
    const int y1 = std::max(y0 + 1, (y + 1) * src.height / height);
    for (int x = 0; x < width; ++x) {
      const int x0 = x * src.width / width;
      const int x1 = std::max(x0 + 1, (x + 1) * src.width / width);
      unsigned sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx)
          for (int c = 0; c < 4; ++c) sum[c] += src.At(sx, sy)[c];
      // The std::max calls make n at least 1, so the division below cannot be by zero. Adding n /
      // 2 rounds to the nearest value instead of down.
      const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
      uint8_t* d = out->Row(y) + 4 * x;
      for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return true;
}

VideoReader::~VideoReader() { Close(); }
void VideoReader::Close() {}
// Keeps the path, but the open always fails, and the message tells the user how to use the
// built-in scene instead.
bool VideoReader::Open(const std::string& path, std::string* error) {
  path_ = path;
  return Fail(error, "cannot open input '" + path + "': " + kNoFFmpeg +
                         " and reads no video or image files; leave out --input to render the built-in test scene");
}
bool VideoReader::Read(RgbaImage*, int, int, std::string* error) { return Fail(error, "no input is open"); }
bool VideoReader::Rewind(std::string* error) { return Fail(error, "no input is open"); }

VideoWriter::~VideoWriter() {}
// Always fails. Write and Close also fail, because no writer can ever be open.
bool VideoWriter::Open(const std::string& path, int, int, double, std::string* error) {
  return Fail(error, "cannot write video '" + path + "': " + kNoFFmpeg + "; write PNG frames (--out out/frame_%04d.png)");
}
bool VideoWriter::Write(const RgbaImage&, std::string* error) { return Fail(error, "no video output is open"); }
bool VideoWriter::Close(std::string* error) { return Fail(error, "no video output is open"); }

}  // namespace fxhost
