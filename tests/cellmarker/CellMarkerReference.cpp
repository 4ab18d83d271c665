/*
 * Computes on the CPU what CellMarker's main pass should draw, so tests can check GPU output pixel
 * by pixel. Render mutes each input pixel, then visits the boxes of the 3 x 3 cells around it and
 * lays lines, fill and white border over that colour; Finish then blends the result with the
 * input. BoxAt builds each cell's box from Hash32 of the cell index and layout step. Every test
 * near a decision edge goes through Le, And and Or, so a pixel whose outcome could flip with GPU
 * rounding is marked Unknown instead of being given a colour.
 */
#include "tests/cellmarker/CellMarkerReference.h"

#include <algorithm>
#include <cmath>

namespace cmref {
namespace {

// Margins of the three-valued comparisons. Hash values may differ from the GPU's by a few units
// in the last place of numbers near 2e4 before their fract (about 0.006 at most); box corners
// move by a small fraction of a pixel with them.
constexpr float kHashMargin = 0.01f;
// Render scales this by the pixel size, so an edge test is unsure within 0.05 of a pixel.
constexpr float kPixelMargin = 0.05f;  // in pixels

// Unsure is a comparison the margins leave open; it carries through And and Or unless a sure
// operand decides the result.
enum class Tri { False, True, Unsure };

// False outweighs anything: False and Unsure is False, while True and Unsure stays Unsure.
Tri And(Tri a, Tri b) {
  if (a == Tri::False || b == Tri::False) return Tri::False;
  if (a == Tri::True && b == Tri::True) return Tri::True;
  return Tri::Unsure;
}

Tri Or(Tri a, Tri b) {
  if (a == Tri::True || b == Tri::True) return Tri::True;
  if (a == Tri::False && b == Tri::False) return Tri::False;
  return Tri::Unsure;
}

// a <= b (or a < b: the two differ only inside the margin), unsure within m of the edge.
Tri Le(float a, float b, float m) {
  // With m = 0.01 and b = 0.5, a = 0.48 is True, a = 0.52 is False and a = 0.505 is Unsure.
  if (a <= b - m) return Tri::True;
  if (a > b + m) return Tri::False;
  return Tri::Unsure;
}

float Fract(float x) { return x - std::floor(x); }
float Clamp01(float x) { return std::min(std::max(x, 0.f), 1.f); }
float Mix(float a, float b, float t) { return a + (b - a) * t; }
float Luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

float Smoothstep(float e0, float e1, float x) {
  float t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3.f - 2.f * t);
}

float SegmentDistance(Vec2 p, Vec2 a, Vec2 b) {
  float pax = p.x - a.x, pay = p.y - a.y;
  float bax = b.x - a.x, bay = b.y - a.y;
  // The 1e-8 floor keeps a zero-length segment from dividing by zero; t is then 0 and the distance
  // is measured to a.
  float t = Clamp01((pax * bax + pay * bay) / std::max(bax * bax + bay * bay, 1e-8f));
  float dx = pax - t * bax, dy = pay - t * bay;
  return std::sqrt(dx * dx + dy * dy);
}

// With mono 1 the grey edge is 0.7: hx 0.5 gives Grey, 0.75 Glitch and 0.9 Poster, while 0.705 or
// 0.795 gives Unsure because the GPU hash may land on either side.
FillKind KindOf(float hx, float mono) {
  const float greyEdge = 0.7f * mono;
  if (std::fabs(hx - greyEdge) < kHashMargin || std::fabs(hx - 0.8f) < kHashMargin)
    return FillKind::Unsure;
  if (hx < greyEdge) return FillKind::Grey;
  return hx < 0.8f ? FillKind::Glitch : FillKind::Poster;
}

void Straight(const uint8_t in[4], float s[3], float* a) {
  *a = in[3] / 255.f;
  for (int c = 0; c < 3; ++c) s[c] = *a > 1e-4f ? (in[c] / 255.f) / *a : 0.f;
}

// The last step of every pixel: straight colour and coverage of the effect, blended with the
// input by Mix, as a valid premultiplied colour.
void Finish(const uint8_t in[4], const float res[4], float mixAmount, float out[4]) {
  float col[3];
  for (int c = 0; c < 3; ++c) col[c] = res[3] > 1e-4f ? Clamp01(res[c] / res[3]) : 0.f;
  float inp[3], ia;
  Straight(in, inp, &ia);
  // Coverage moves from the input's alpha towards the effect's by Mix; colour is premultiplied by
  // it and capped at it, so no channel exceeds alpha.
  const float aa = Clamp01(Mix(ia, Clamp01(res[3]), mixAmount));
  for (int c = 0; c < 3; ++c) out[c] = std::min(Clamp01(Mix(inp[c], col[c], mixAmount) * aa), aa);
  out[3] = aa;
}

void MutedPM(const uint8_t in[4], float desat, float res[4]) {
  float s[3], a;
  Straight(in, s, &a);
  const float l = Luma(s[0], s[1], s[2]);
  a = Clamp01(a);
  // At desat 1 every channel becomes luma times 0.85; at 0 the straight colour is kept.
  for (int c = 0; c < 3; ++c) res[c] = Clamp01(Mix(s[c], l, desat) * (1.f - 0.15f * desat)) * a;
  res[3] = a;
}

void MixTowards(float res[4], const float target[4], float t) {
  for (int c = 0; c < 4; ++c) res[c] = Mix(res[c], target[c], t);
}

}  // namespace

Vec3 Hash32(Vec2 p) {
  float t0 = Fract(p.x * 0.1031f);
  float t1 = Fract(p.y * 0.1030f);
  float t2 = Fract(p.x * 0.0973f);
  // dot(t, t.yxz + 33.33), summed in the order llvmpipe uses (any order is within the margins).
  const float d = (t1 * (t0 + 33.33f) + t2 * (t2 + 33.33f)) + t0 * (t1 + 33.33f);
  t0 += d;
  t1 += d;
  t2 += d;
  return {Fract((t0 + t1) * t2), Fract((t0 + t2) * t1), Fract((t1 + t2) * t0)};
}

// Time 2.5 at rate 4 gives step 10, and the step changes every 1 / rate seconds.
float LayoutStep(float time, float rate) { return std::floor(time * rate); }

Box BoxAt(int ix, int iy, const Settings& s, float tk, const MovingFn& moving) {
  Box b;
  const float idx = static_cast<float>(ix), idy = static_cast<float>(iy);
  // Each layout step moves the hash seed by 0.13 on both axes, so a cell gets a new box size and
  // kind per step, while the offset hash below stays fixed per cell.
  const float shift = 0.13f * tk;
  b.h = Hash32({idx + shift, idy + shift});
  const Motion motion = moving(ix, iy);
  // A still cell returns with only h set; present, sure and the corners keep Box's defaults.
  if (motion == Motion::Still) return b;
  // Sure only for a cell known to move whose h.z is clear of Amount by the hash margin.
  b.sure = motion == Motion::Moving && std::fabs(b.h.z - s.amount) >= kHashMargin;
  b.present = b.h.z <= s.amount;
  const float cs = s.cell;
  const Vec2 ctr{(idx + 0.5f) * cs, (idy + 0.5f) * cs};
  // Half sizes at cell 0.06: width from 0.0096 to 0.0201, height from 0.021 to 0.048.
  const Vec2 sz{cs * (0.32f + 0.35f * b.h.x) * 0.5f, cs * (0.7f + 0.9f * b.h.y) * 0.5f};
  const Vec3 o = Hash32({idx + 5.f, idy + 5.f});
  // The centre shifts by up to 0.15 cells either way.
  const Vec2 off{(o.x - 0.5f) * 0.3f * cs, (o.y - 0.5f) * 0.3f * cs};
  b.lo = {ctr.x + off.x - sz.x, ctr.y + off.y - sz.y};
  b.hi = {ctr.x + off.x + sz.x, ctr.y + off.y + sz.y};
  b.kind = KindOf(b.h.x, s.mono);
  return b;
}

std::vector<Expected> Render(const Picture& input, const Settings& s, float tk, const MovingFn& moving) {
  const int w = input.width, h = input.height;
  const float px = 1.f / static_cast<float>(h);
  const float m = kPixelMargin * px;
  const float cs = s.cell;
  const float white[4] = {1.f, 1.f, 1.f, 1.f};
  std::vector<Expected> out(static_cast<size_t>(w) * h);

  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* in = input.At(x, y);
      // P space: picture height 1, square pixels of size px.
      const Vec2 p{(x + 0.5f) * px, (y + 0.5f) * px};
      float res[4];
      MutedPM(in, s.desat, res);
      PixelKind kind = PixelKind::Exact;
      float st[3], sa;
      Straight(in, st, &sa);

      // Height 136 and x 20 give p.x = 20.5 / 136 = 0.151, so with cell 0.06 the pixel lies in
      // column 2 and columns 1 to 3 are visited.
      const int ix0 = static_cast<int>(std::floor(p.x / cs));
      const int iy0 = static_cast<int>(std::floor(p.y / cs));
      for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
          const Box b = BoxAt(ix0 + ox, iy0 + oy, s, tk, moving);
          // Only a box that is surely absent is skipped; one that may exist still runs the checks,
          // so its possible marks make the pixel Unknown.
          if (!b.present && b.sure) continue;
          const Vec2 cen = b.Centre();

          // Lines to the right and upper-right neighbours.
          const int partners[2][2] = {{1, 0}, {1, 1}};
          for (const auto& d : partners) {
            const Box nb = BoxAt(ix0 + ox + d[0], iy0 + oy + d[1], s, tk, moving);
            if (!nb.present && nb.sure) continue;
            const float ld = SegmentDistance(p, cen, nb.Centre());
            if (ld >= 1.1f * px + m || s.lines <= 0.f) continue;
            // A line needs both ends sure; otherwise it may or may not be drawn, and the pixel
            // becomes Unknown.
            if (!b.sure || !nb.sure || !b.present) {
              kind = PixelKind::Unknown;
              continue;
            }
            // Weight is 0.8 times Lines on the segment, falling to 0 at 1.1 pixels.
            MixTowards(res, white, (1.f - Smoothstep(0.f, 1.1f * px, ld)) * s.lines * 0.8f);
          }

          // Fill, strictly inside.
          const Tri inside = And(And(Le(b.lo.x, p.x, m), Le(p.x, b.hi.x, m)),
                                 And(Le(b.lo.y, p.y, m), Le(p.y, b.hi.y, m)));
          if (inside != Tri::False && s.fill > 0.f) {
            if (inside == Tri::Unsure || !b.sure || b.kind == FillKind::Unsure) {
              kind = PixelKind::Unknown;
            } else {
              float fc[4] = {0.f, 0.f, 0.f, 1.f};
              if (b.kind == FillKind::Grey) {
                const float g = Smoothstep(0.25f, 0.75f, Luma(st[0], st[1], st[2]));
                fc[0] = fc[1] = fc[2] = g;
              } else if (b.kind == FillKind::Poster) {
                const float tint[3] = {1.3f, 0.8f, 1.4f};
                for (int c = 0; c < 3; ++c)
                  fc[c] = Clamp01(std::floor(3.f * st[c] + 0.5f) / 3.f * tint[c]);
              } else if (s.glitch > 0.f) {
                // The glitch fill is not modelled: res is left as it is and the pixel is flagged
                // Glitch, unless it is already Unknown.
                if (kind == PixelKind::Exact) kind = PixelKind::Glitch;
              } else {
                for (int c = 0; c < 3; ++c) fc[c] = st[c];
              }
              MixTowards(res, fc, s.fill);
            }
          }

          // Border, both sides of each edge.
          const float ex = std::min(std::fabs(p.x - b.lo.x), std::fabs(p.x - b.hi.x));
          const float ey = std::min(std::fabs(p.y - b.lo.y), std::fabs(p.y - b.hi.y));
          // A side counts within 1.2 pixels of its edge, over the edge's span widened by a pixel
          // at each end, so the corners close.
          const Tri sideX = And(Le(ex, 1.2f * px, m),
                                And(Le(b.lo.y - px, p.y, m), Le(p.y, b.hi.y + px, m)));
          const Tri sideY = And(Le(ey, 1.2f * px, m),
                                And(Le(b.lo.x - px, p.x, m), Le(p.x, b.hi.x + px, m)));
          Tri border = Or(sideX, sideY);
          if (!b.sure && border != Tri::False) border = Tri::Unsure;
          if (border == Tri::True) {
            // White at full weight replaces everything drawn so far, so earlier doubt no longer
            // matters and the pixel is Exact again; boxes visited later can still make it Unknown.
            MixTowards(res, white, 1.f);
            kind = PixelKind::Exact;
          } else if (border == Tri::Unsure) {
            kind = PixelKind::Unknown;
          }
        }
      }

      Expected& e = out[static_cast<size_t>(y) * w + x];
      Finish(in, res, s.mix, e.rgba);
      e.kind = kind;
    }
  }
  return out;
}

}  // namespace cmref
