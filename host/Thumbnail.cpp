#include "host/Thumbnail.h"

#include <cstdint>
#include <cstring>

namespace ffgl {
namespace {

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Four base64 characters: one R G B pixel as 0xRRGGBBFF. False for a character outside the
// alphabet.
bool DecodePixel(const char* text, uint32_t* pixel) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = Base64Digit(text[i]);
    if (d < 0) return false;
    bits = (bits << 6) | static_cast<uint32_t>(d);
  }
  *pixel = (bits << 8) | 0xFFu;
  return true;
}

// Every row present, of the right length and alphabet: checked before the host's buffer is
// touched, so that a broken picture never leaves half a thumbnail behind.
bool Intact(const ThumbnailPicture& p) {
  if (p.width == 0 || p.height == 0 || !p.rows) return false;
  for (FFUInt32 y = 0; y < p.height; ++y) {
    const char* row = p.rows[y];
    if (!row || std::strlen(row) != 4u * static_cast<size_t>(p.width)) return false;
    for (FFUInt32 i = 0; i < 4u * p.width; ++i) {
      if (Base64Digit(row[i]) < 0) return false;
    }
  }
  return true;
}

}  // namespace

FFResult AnswerThumbnail(const ThumbnailPicture* picture, GetThumbnailStruct* query) {
  if (!query) return FF_FAIL;
  if (!picture || !Intact(*picture)) {
    query->width = 0;
    query->height = 0;
    return FF_FAIL;
  }
  query->width = picture->width;
  query->height = picture->height;
  if (!query->rgbaPixelBuffer) return FF_SUCCESS;
  // The host's buffer carries no alignment promise: pixels are copied in bytewise.
  auto* out = static_cast<unsigned char*>(query->rgbaPixelBuffer);
  for (FFUInt32 y = 0; y < picture->height; ++y) {
    const char* row = picture->rows[y];
    for (FFUInt32 x = 0; x < picture->width; ++x, out += 4) {
      uint32_t pixel = 0;
      DecodePixel(row + 4u * x, &pixel);
      std::memcpy(out, &pixel, 4);
    }
  }
  return FF_SUCCESS;
}

}  // namespace ffgl
