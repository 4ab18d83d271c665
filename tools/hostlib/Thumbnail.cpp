/*
 * Asks a plugin for its thumbnail in two FF_GET_THUMBNAIL calls, the size first and then the
 * pixels, and classes the answer as a picture, none or broken. The other two functions turn a
 * straight-alpha frame into an opaque picture, then into C++ source with one base64 string per
 * row.
 */
#include "tools/hostlib/Thumbnail.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace fxhost {
namespace {

// 4096 x 4096 x 4 bytes caps the buffer at 64 MiB.
constexpr FFUInt32 kMaxThumbnailSide = 4096;  // far above any browser tile; guards the allocation
constexpr uint8_t kCanary = 0xA5;
// Extra bytes after the pixels, filled with kCanary; any other value there after the call means
// the plugin wrote past the end.
constexpr size_t kCanaryBytes = 64;

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

ThumbnailAnswer QueryThumbnail(PluginLibrary& lib) {
  ThumbnailAnswer a;
  // Values the plugin must overwrite: the host's own guesses, as hosts may leave them.
  GetThumbnailStruct size{160, 120, nullptr};
  // A plugin that fails without touching the size leaves 160x120 and is classed Broken. Only an
  // explicit 0x0 keeps the default kind None.
  const FFUInt32 r = lib.CallPointer(FF_GET_THUMBNAIL, &size).UIntValue;
  if (r != FF_SUCCESS) {
    if (size.width == 0 && size.height == 0) return a;
    a.kind = ThumbnailAnswer::Kind::Broken;
    a.error = "the thumbnail query failed but left a size of " + std::to_string(size.width) + "x" +
              std::to_string(size.height) + " (a plugin without a thumbnail answers 0x0)";
    return a;
  }
  a.kind = ThumbnailAnswer::Kind::Broken;
  if (size.width == 0 || size.height == 0 || size.width > kMaxThumbnailSide || size.height > kMaxThumbnailSide) {
    a.error = "the thumbnail size query answered " + std::to_string(size.width) + "x" + std::to_string(size.height);
    return a;
  }
  const size_t bytes = static_cast<size_t>(size.width) * size.height * 4u;
  std::vector<uint8_t> buffer(bytes + kCanaryBytes, kCanary);
  GetThumbnailStruct fill{0, 0, buffer.data()};
  // The second call passes zero sizes and a buffer; the plugin must report the same size it gave
  // the first time.
  if (lib.CallPointer(FF_GET_THUMBNAIL, &fill).UIntValue != FF_SUCCESS) {
    a.error = "the thumbnail query with a pixel buffer failed after the size query succeeded";
    return a;
  }
  if (fill.width != size.width || fill.height != size.height) {
    a.error = "the thumbnail size changed between the two calls: " + std::to_string(size.width) + "x" +
              std::to_string(size.height) + ", then " + std::to_string(fill.width) + "x" +
              std::to_string(fill.height);
    return a;
  }
  if (std::any_of(buffer.begin() + static_cast<std::ptrdiff_t>(bytes), buffer.end(),
                  [](uint8_t b) { return b != kCanary; })) {
    a.error = "the plugin wrote past the thumbnail buffer of " + std::to_string(bytes) + " bytes";
    return a;
  }
  a.picture.Resize(static_cast<int>(size.width), static_cast<int>(size.height));
  for (size_t i = 0; i < bytes; i += 4) {
    uint32_t v = 0;
    // Each pixel is read as one 32-bit word and split by shifts, so the top byte becomes R and the
    // lowest A, whatever order the bytes have in memory.
    std::memcpy(&v, buffer.data() + i, 4);  // 0xRRGGBBAA in the machine's byte order
    a.picture.pixels[i + 0] = static_cast<uint8_t>(v >> 24);
    a.picture.pixels[i + 1] = static_cast<uint8_t>(v >> 16);
    a.picture.pixels[i + 2] = static_cast<uint8_t>(v >> 8);
    a.picture.pixels[i + 3] = static_cast<uint8_t>(v);
  }
  a.kind = ThumbnailAnswer::Kind::Picture;
  return a;
}

RgbaImage OpaqueOverBlack(const RgbaImage& straight) {
  RgbaImage out = straight;
  for (size_t i = 0; i + 3 < out.pixels.size(); i += 4) {
    const unsigned alpha = out.pixels[i + 3];
    // Multiplies each channel by alpha with rounding: 200 at alpha 128 gives (25600 + 127) / 255 =
    // 100. Alpha then becomes 255.
    for (size_t c = 0; c < 3; ++c) out.pixels[i + c] = static_cast<uint8_t>((out.pixels[i + c] * alpha + 127u) / 255u);
    out.pixels[i + 3] = 255;
  }
  return out;
}

std::string ThumbnailSource(const RgbaImage& opaque, const std::string& symbol,
                            const std::vector<std::string>& notes) {
  std::string s;
  // An empty note becomes a bare // line.
  for (const std::string& n : notes) s += n.empty() ? "//\n" : "// " + n + "\n";
  s += "#include \"host/Thumbnail.h\"\n\nnamespace {\n\n";
  s += "const char* const kRows[" + std::to_string(opaque.height) + "] = {\n";
  for (int y = 0; y < opaque.height; ++y) {
    s += "    \"";
    const uint8_t* p = opaque.Row(y);
    for (int x = 0; x < opaque.width; ++x, p += 4) {
      const uint32_t bits = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      // The 24 bits of R, G, B become four 6-bit base64 indices, high bits first, with no padding;
      // pure red gives 63, 48, 0, 0.
      for (int shift = 18; shift >= 0; shift -= 6) s += kBase64[(bits >> shift) & 63u];
    }
    s += "\",\n";
  }
  s += "};\n\n}  // namespace\n\n";
  // The extern declaration gives the const object external linkage, which a const at namespace
  // scope otherwise lacks, so other files can refer to the symbol.
  s += "extern const ffgl::ThumbnailPicture " + symbol + ";\n";
  s += "const ffgl::ThumbnailPicture " + symbol + " = {" + std::to_string(opaque.width) + ", " +
       std::to_string(opaque.height) + ", kRows};\n";
  return s;
}

}  // namespace fxhost
