// The PNG encoder for builds without libpng. A PNG is a signature and chunks (length, type,
// data, CRC-32 of type and data); IDAT holds a zlib stream: a two-byte header, deflate blocks
// and the Adler-32 of the raw data. Stored blocks (type 0) carry the raw bytes, at most 65535
// each. The raw data is each row prefixed with filter type 0 (none).
#include "tools/hostlib/Image.h"

#include <algorithm>
#include <array>

namespace fxhost {
namespace {

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>* out, const char type[5], const std::vector<uint8_t>& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  const size_t typeAt = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  PutU32(out, Crc32(out->data() + typeAt, out->size() - typeAt));
}

}  // namespace

std::vector<uint8_t> EncodeStoredPng(const RgbaImage& straight) {
  const size_t rowBytes = static_cast<size_t>(straight.width) * 4u;
  std::vector<uint8_t> raw;
  raw.reserve((rowBytes + 1u) * static_cast<size_t>(straight.height));
  for (int y = 0; y < straight.height; ++y) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), straight.Row(y), straight.Row(y) + rowBytes);
  }

  std::vector<uint8_t> zlib = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary
  size_t pos = 0;
  do {
    const size_t n = std::min<size_t>(raw.size() - pos, 65535u);
    const bool last = pos + n == raw.size();
    zlib.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
    zlib.push_back(static_cast<uint8_t>(n));
    zlib.push_back(static_cast<uint8_t>(n >> 8));
    zlib.push_back(static_cast<uint8_t>(~n));
    zlib.push_back(static_cast<uint8_t>(~n >> 8));
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < raw.size());
  uint32_t a = 1, b = 0;  // Adler-32
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521u;
    b = (b + a) % 65521u;
  }
  PutU32(&zlib, (b << 16) | a);

  std::vector<uint8_t> header;
  PutU32(&header, static_cast<uint32_t>(straight.width));
  PutU32(&header, static_cast<uint32_t>(straight.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(&out, "IHDR", header);
  PutChunk(&out, "IDAT", zlib);
  PutChunk(&out, "IEND", {});
  return out;
}

}  // namespace fxhost
