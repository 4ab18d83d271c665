/*
 * Reads a GL texture back as RGBA floats and saves three chosen channels of such data as an 8-bit
 * RGB PNG. ReadTextureFloats fetches level 0 with its size. WriteFloatsPng maps each channel
 * letter to a source channel or a constant, scales [lo, hi] to 0 to 255 and flips the rows.
 * WriteRows encodes them with libpng, and WriteTexturePng chains the read and the write.
 */
#include "tests/support/FieldPng.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/Scoped.h"

namespace fxtest {

namespace {

// libpng reports errors by longjmp to the setjmp here; nothing that needs unwinding lives in
// this frame.
bool WriteRows(FILE* file, const std::vector<png_byte>& rows, int w, int h) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  volatile bool ok = false;  // set after setjmp, read after a longjmp
  // setjmp returns 0 on the direct call; a libpng error jumps back with a nonzero value, skipping
  // the rest and leaving ok false.
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
      png_write_row(png, const_cast<png_bytep>(&rows[static_cast<size_t>(y) * w * 3]));
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  // Reached on every path, so the structs are freed after an error too.
  png_destroy_write_struct(&png, &info);
  return ok;
}

}  // namespace

std::vector<float> ReadTextureFloats(GLuint texture, int* w, int* h) {
  *w = *h = 0;
  // Width and height are zeroed first, so a zero texture or an empty level hands the writer a size
  // it rejects.
  if (!texture) return {};
  ffglex::Scoped2DTextureBinding bound(0, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, h);
  if (*w <= 0 || *h <= 0) return {};
  std::vector<float> pixels(static_cast<size_t>(*w) * static_cast<size_t>(*h) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, pixels.data());
  return pixels;
}

bool WriteFloatsPng(const std::string& path, const std::vector<float>& rgba, int w, int h,
                    const char* channels, float lo, float hi) {
  // hi equal to lo is rejected because the scaling below divides by hi - lo.
  if (w <= 0 || h <= 0 || rgba.size() < static_cast<size_t>(w) * h * 4 || !channels ||
      std::strlen(channels) != 3 || hi == lo) {
    return false;
  }
  std::vector<png_byte> rows(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    // GL rows start at the bottom and PNG rows at the top: with h = 4, PNG row 0 comes from GL row
    // 3.
    const float* src = &rgba[static_cast<size_t>(h - 1 - y) * w * 4];
    png_byte* dst = &rows[static_cast<size_t>(y) * w * 3];
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        float v = 0.f;
        // '1' yields hi, which scales to 255; any other letter outside rgba yields lo, which
        // scales to 0.
        switch (channels[c]) {
          case 'r': v = src[x * 4 + 0]; break;
          case 'g': v = src[x * 4 + 1]; break;
          case 'b': v = src[x * 4 + 2]; break;
          case 'a': v = src[x * 4 + 3]; break;
          case '1': v = hi; break;
          default: v = lo; break;
        }
        // With lo 0 and hi 2, v = 1 gives t = 0.5 and byte 128; values outside the range clamp to
        // 0 or 255.
        const float t = std::min(std::max((v - lo) / (hi - lo), 0.f), 1.f);
        dst[x * 3 + c] = static_cast<png_byte>(t * 255.f + 0.5f);
      }
    }
  }

  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = WriteRows(file, rows, w, h);
  // fclose flushes buffered output, so its failure also fails the call.
  return std::fclose(file) == 0 && ok;
}

bool WriteTexturePng(const std::string& path, GLuint texture, const char* channels, float lo,
                     float hi) {
  int w = 0, h = 0;
  const std::vector<float> pixels = ReadTextureFloats(texture, &w, &h);
  return WriteFloatsPng(path, pixels, w, h, channels, lo, hi);
}

}  // namespace fxtest
