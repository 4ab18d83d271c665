/*
 * Builds a moving test picture that depends only on its description and the frame number. The
 * constructor paints a fixed background once: a gradient, grid lines and hashed grain. Render
 * copies that background for each frame and draws five anti-aliased discs whose centres follow
 * sine paths of the time frame / fps. With alphaKey the copy is cleared to transparent and the
 * discs are composited in straight alpha.
 */
#include "tools/hostlib/TestScene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace fxhost {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Integer mix of the pixel coordinates: the same (x, y) always gives the same value, so the grain
// is identical in every frame and every run.
uint32_t Hash(uint32_t x, uint32_t y) {
  uint32_t h = x * 374761393u + y * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

struct Disc {
  float r, g, b;      // straight colour 0..1
  double radius;      // in picture heights
  double ax, ay;      // path amplitude (fraction of width/height)
  double fx, fy;      // path frequencies, cycles per second
  double phase;
};

const Disc kDiscs[] = {
    {0.95f, 0.25f, 0.20f, 0.11, 0.38, 0.30, 0.11, 0.17, 0.0},
    {0.20f, 0.80f, 0.30f, 0.08, 0.30, 0.36, 0.07, 0.13, 1.3},
    {0.25f, 0.40f, 0.95f, 0.14, 0.25, 0.22, 0.05, 0.09, 2.1},
    {0.95f, 0.85f, 0.20f, 0.06, 0.42, 0.40, 0.19, 0.23, 3.7},
    {0.90f, 0.90f, 0.92f, 0.09, 0.33, 0.28, 0.13, 0.07, 4.4},
};

// Clamps to 0..1 and rounds, so 1.2 gives 255 and 0.5 gives 128.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

TestScene::TestScene(const TestSceneDesc& desc) : desc_(desc) {
  // Sizes below 1 become 1, and a non-positive or NaN fps becomes 30, so Render never divides by
  // zero.
  const int w = std::max(1, desc_.width), h = std::max(1, desc_.height);
  desc_.width = w;
  desc_.height = h;
  if (!(desc_.fps > 0.0)) desc_.fps = 30.0;
  background_.Resize(w, h);
  // The grid spacing scales with height but never drops below 8 pixels: 360 rows give a line every
  // 30 pixels, 60 rows a line every 8.
  const int grid = std::max(8, h / 12);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = background_.Row(y);
    for (int x = 0; x < w; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
      const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
      const float t = 0.5f * (u + v);
      float r = 0.10f + 0.35f * t, g = 0.18f + 0.25f * (1.0f - v), b = 0.35f + 0.30f * (1.0f - u);
      if (x % grid == 0 || y % grid == 0) {
        r += 0.12f;
        g += 0.12f;
        b += 0.12f;
      }
      // The low byte of the hash becomes an offset of -0.04..+0.04, added equally to all three
      // channels.
      const float grain = (static_cast<float>(Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) & 255u) / 255.0f - 0.5f) * 0.08f;
      row[4 * x + 0] = ToByte(r + grain);
      row[4 * x + 1] = ToByte(g + grain);
      row[4 * x + 2] = ToByte(b + grain);
      row[4 * x + 3] = 255;
    }
  }
}

void TestScene::Render(int frame, RgbaImage* out) const {
  const int w = desc_.width, h = desc_.height;
  *out = background_;
  // Every byte, colour included, is zeroed, so pixels no disc covers are transparent black.
  if (desc_.alphaKey) std::fill(out->pixels.begin(), out->pixels.end(), 0);
  const double t = frame / desc_.fps;
  for (const Disc& d : kDiscs) {
    // At frame 0 the first disc has phase 0, so its centre is at (w/2, h/2). The y path uses 1.7
    // times the phase, so x and y start at different points of their cycles.
    const double cx = w * (0.5 + d.ax * std::sin(2.0 * kPi * d.fx * t + d.phase));
    const double cy = h * (0.5 + d.ay * std::sin(2.0 * kPi * d.fy * t + 1.7 * d.phase));
    const double radius = d.radius * h;
    // Bounding box of the disc plus one pixel for the soft edge, clipped to the picture.
    const int x0 = std::max(0, static_cast<int>(std::floor(cx - radius - 1.0)));
    const int x1 = std::min(w - 1, static_cast<int>(std::ceil(cx + radius + 1.0)));
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - radius - 1.0)));
    const int y1 = std::min(h - 1, static_cast<int>(std::ceil(cy + radius + 1.0)));
    for (int y = y0; y <= y1; ++y) {
      uint8_t* row = out->Row(y);
      for (int x = x0; x <= x1; ++x) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        const double dist = std::sqrt(dx * dx + dy * dy);
        // One pixel of anti-aliased edge; a darker rim and a lighter core give inner texture.
        const float cover = static_cast<float>(std::clamp(radius - dist + 0.5, 0.0, 1.0));
        // Box corners beyond radius + 0.5 get no cover and keep the background; cover is exactly
        // 0.5 where dist equals the radius.
        if (cover <= 0.0f) continue;
        // shade falls from 1.05 at the centre to 0.70 at the rim; stripes darken alternate
        // diagonal bands, at least 4 pixels wide, by 0.06.
        const float shade = static_cast<float>(1.05 - 0.35 * (dist / radius));
        const float stripes = ((static_cast<int>(std::floor((dx + dy) / std::max(4.0, radius / 4.0))) & 1) ? 0.06f : 0.0f);
        uint8_t* p = row + 4 * x;
        const float src[3] = {d.r * shade - stripes, d.g * shade - stripes, d.b * shade - stripes};
        if (desc_.alphaKey) {
          // Straight colour over a transparent background: colour of the disc, alpha = cover
          // (added to what is there, for overlapping discs).
          const float a0 = p[3] / 255.0f;
          // Straight-alpha over. On a cleared pixel a0 = 0, so a = cover and the colour is the
          // disc's own. Where a disc with cover 0.5 lies over an opaque one (a0 = 1), a = 1 and
          // the colour is an even mix of the two.
          const float a = cover + a0 * (1.0f - cover);
          for (int c = 0; c < 3; ++c) {
            const float prev = p[c] / 255.0f;
            const float premul = src[c] * cover + prev * a0 * (1.0f - cover);
            p[c] = ToByte(a > 0.0f ? premul / a : 0.0f);
          }
          p[3] = ToByte(a);
        } else {
          for (int c = 0; c < 3; ++c) p[c] = ToByte(src[c] * cover + (p[c] / 255.0f) * (1.0f - cover));
        }
      }
    }
  }
}

}  // namespace fxhost
