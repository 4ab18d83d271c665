/*
 * Converts RGBA8 images between straight and premultiplied alpha, writes and reads PNG files,
 * compares two images channel by channel, and expands printf-style frame-number patterns. WritePng
 * un-premultiplies a copy before encoding; it uses libpng when FX_HOST_HAVE_LIBPNG is defined and
 * EncodeStoredPng otherwise. ReadPng returns straight colour and fails at once without libpng.
 * IsFramePattern and ExpandFramePattern share FindConversion, so a pattern is expanded only when
 * it holds exactly one supported conversion.
 */
#include "tools/hostlib/Image.h"

#include "tools/hostlib/FileSystem.h"

#ifdef FX_HOST_HAVE_LIBPNG
#include <png.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fxhost {

void Premultiply(RgbaImage& image) {
  uint8_t* p = image.pixels.data();
  const size_t n = image.pixels.size() / 4u;
  for (size_t i = 0; i < n; ++i, p += 4) {
    const unsigned a = p[3];
    // Opaque pixels are skipped because c*255/255 equals c.
    if (a == 255) continue;
    // Adding 127 rounds to nearest: colour 200 at alpha 128 gives (25600+127)/255 = 100.
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * a + 127u) / 255u);
  }
}

void Unpremultiply(RgbaImage& image) {
  uint8_t* p = image.pixels.data();
  const size_t n = image.pixels.size() / 4u;
  for (size_t i = 0; i < n; ++i, p += 4) {
    const unsigned a = p[3];
    if (a == 255) continue;
    // Colour cannot be recovered at alpha 0, so black is written and the division below never sees
    // a zero.
    if (a == 0) {
      p[0] = p[1] = p[2] = 0;
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      // Adding a/2 rounds to nearest; a colour value above alpha overflows, e.g. 200 at alpha 100
      // gives 510, which is clamped to 255.
      const unsigned v = (p[c] * 255u + a / 2u) / a;
      p[c] = static_cast<uint8_t>(v > 255u ? 255u : v);
    }
  }
}

bool WritePng(const std::string& path, const RgbaImage& premultiplied, std::string* error) {
  if (premultiplied.Empty()) {
    if (error) *error = "empty image";
    return false;
  }
  // The caller's image stays premultiplied; only this copy is converted.
  RgbaImage straight = premultiplied;
  Unpremultiply(straight);
#ifdef FX_HOST_HAVE_LIBPNG
  std::FILE* f = OpenFile(path, "wb");
  if (!f) {
    if (error) *error = "cannot write PNG '" + path + "': cannot open the file";
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(straight.width);
  image.height = static_cast<png_uint_32>(straight.height);
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 lets libpng take the rows as tightly packed width*4 bytes, top row first.
  const bool ok = png_image_write_to_stdio(&image, f, 0, straight.pixels.data(), 0, nullptr) != 0;
  // The file is closed whether or not encoding succeeded, and a failing fclose also counts as a
  // write failure.
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) {
    if (error) *error = "cannot write PNG '" + path + "': " + (ok ? std::string("write failed") : image.message);
    png_image_free(&image);
    return false;
  }
  return true;
#else
  const std::vector<uint8_t> file = EncodeStoredPng(straight);
  std::FILE* f = OpenFile(path, "wb");
  // When OpenFile returns null, ok and closed both stay false, so the error branch handles it
  // without calling fclose.
  const bool ok = f && std::fwrite(file.data(), 1, file.size(), f) == file.size();
  const bool closed = f && std::fclose(f) == 0;
  if (!ok || !closed) {
    if (error) *error = "cannot write PNG '" + path + "'";
    return false;
  }
  return true;
#endif
}

bool ReadPng(const std::string& path, RgbaImage* straight, std::string* error) {
#ifdef FX_HOST_HAVE_LIBPNG
  std::FILE* f = OpenFile(path, "rb");
  if (!f) {
    if (error) *error = "cannot open PNG '" + path + "'";
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  bool ok = png_image_begin_read_from_stdio(&image, f) != 0;
  if (ok) {
    image.format = PNG_FORMAT_RGBA;
    // The buffer is sized before finish_read so it holds width*height*4 bytes for the RGBA format
    // chosen above.
    straight->Resize(static_cast<int>(image.width), static_cast<int>(image.height));
    ok = png_image_finish_read(&image, nullptr, straight->pixels.data(), 0, nullptr) != 0;
  }
  std::fclose(f);
  if (!ok) {
    if (error) *error = "cannot read PNG '" + path + "': " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
#else
  (void)straight;
  if (error) *error = "cannot read PNG '" + path + "': this build has no PNG decoder (libpng)";
  return false;
#endif
}

ImageDiff CompareImages(const RgbaImage& a, const RgbaImage& b, int tolerance) {
  ImageDiff d;
  // Mismatched sizes return the default ImageDiff, whose maxDelta of -1 marks that case.
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return d;
  d.maxDelta = 0;
  double sum = 0.0;
  size_t within = 0;
  const size_t pixels = a.pixels.size() / 4u;
  for (size_t px = 0; px < pixels; ++px) {
    int pixelMax = 0;
    for (size_t c = 0; c < 4u; ++c) {
      const size_t i = px * 4u + c;
      const int delta = std::abs(static_cast<int>(a.pixels[i]) - static_cast<int>(b.pixels[i]));
      sum += delta;
      pixelMax = std::max(pixelMax, delta);
      // The strict > keeps the first position, in scan order, where the largest difference
      // appears.
      if (delta > d.maxDelta) {
        d.maxDelta = delta;
        // Pixel index becomes coordinates: with width 10, px 23 gives x 3 and y 2.
        d.x = static_cast<int>(px % static_cast<size_t>(a.width));
        d.y = static_cast<int>(px / static_cast<size_t>(a.width));
        d.channel = static_cast<int>(c);
      }
    }
    if (pixelMax <= tolerance) ++within;
  }
  // The mean is taken over every channel byte, alpha included, rather than per pixel.
  d.meanDelta = a.pixels.empty() ? 0.0 : sum / static_cast<double>(a.pixels.size());
  d.withinTolerance = pixels ? static_cast<double>(within) / static_cast<double>(pixels) : 1.0;
  return d;
}

namespace {
// Finds the one integer conversion in a pattern: [start, end) of "%...d". Returns false if
// there is none; sets *bad when the pattern has an unsupported or second conversion.
bool FindConversion(const std::string& p, size_t* start, size_t* end, bool* bad) {
  *bad = false;
  bool found = false;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') continue;
    // "%%" is skipped as a literal percent and does not count as a conversion.
    if (i + 1 < p.size() && p[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < p.size() && p[j] >= '0' && p[j] <= '9') ++j;
    // The found flag makes a second otherwise valid conversion fail as well.
    if (j >= p.size() || p[j] != 'd' || found) {
      *bad = true;
      return false;
    }
    found = true;
    *start = i;
    *end = j + 1;
    // Scanning resumes after the 'd' so later text is still checked for stray conversions.
    i = j;
  }
  return found;
}
}  // namespace

bool IsFramePattern(const std::string& pattern) {
  size_t s = 0, e = 0;
  bool bad = false;
  // Both checks are needed because FindConversion returns false with bad unset for a pattern that
  // simply has no conversion.
  return FindConversion(pattern, &s, &e, &bad) && !bad;
}

std::string ExpandFramePattern(const std::string& pattern, int frame) {
  size_t s = 0, e = 0;
  bool bad = false;
  // A pattern with no conversion, or a bad one, comes back untouched.
  if (!FindConversion(pattern, &s, &e, &bad) || bad) return pattern;
  char buf[64];
  const std::string format = pattern.substr(s, e - s);
  // Only the conversion itself is used as the format, so literal text in the pattern never reaches
  // snprintf; output longer than 63 characters is truncated.
  std::snprintf(buf, sizeof buf, format.c_str(), frame);
  std::string out;
  // Literal "%%" outside the conversion becomes "%".
  auto unescape = [](const std::string& t) {
    std::string r;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == '%') ++i;
      r += t[i];
    }
    return r;
  };
  // Prefix and suffix are unescaped separately, so "a%%_%03d" with frame 7 gives "a%_007".
  out = unescape(pattern.substr(0, s)) + buf + unescape(pattern.substr(e));
  return out;
}

}  // namespace fxhost
