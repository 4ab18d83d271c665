// The inertia as a user sees it: over the keyed walkers in "Person" scope, each walker must lag
// and overshoot as one piece. Rendered at Inertia 0 and at Inertia k (Amount 0, so the effect
// shows its input at the displaced coordinate), the two pictures differ only on the bodies, and
// each connected region of difference must be the Inertia 0 picture moved by one translation.
// A displacement that varies across a body (stretched necks, ballooning coats, bent boxes) leaves
// a large residual after the best translation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "effects/CellMarker.h"
#include "tests/cellmarker/DemoClock.h"
#include "tests/support/FieldPng.h"
#include "tests/support/GLTest.h"
#include "tools/hostlib/Video.h"

namespace {

using fxtest::RGBA;

constexpr int kW = 384, kH = 288;
constexpr int kFirst = 12, kLast = 39;  // frames measured: the walkers are in full stride

// The keyed clip at kW x kH, premultiplied, rows from the bottom.
std::vector<std::vector<RGBA>> ReadKeyedClip(int frames, std::string* error) {
  fxhost::QuietFFmpegLog();
  fxhost::VideoReader reader;
  std::vector<std::vector<RGBA>> clip;
  if (!reader.Open(std::string(FX_SOURCE_DIR) + "/data/walkers-keyed-384x288.mkv", error)) return clip;
  fxhost::RgbaImage img;
  while (static_cast<int>(clip.size()) < frames && reader.Read(&img, kW, kH, error)) {
    std::vector<RGBA> px(static_cast<size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t* s = img.At(x, kH - 1 - y);
        const float a = s[3] / 255.f;
        px[static_cast<size_t>(y) * kW + x] = {a * s[0] / 255.f, a * s[1] / 255.f, a * s[2] / 255.f, a};
      }
    clip.push_back(std::move(px));
  }
  return clip;
}

// CellMarker's output for frames 0..kLast at the given Inertia; frames kFirst..kLast kept.
std::vector<std::vector<RGBA>> Render(const std::vector<std::vector<RGBA>>& clip, float inertia) {
  std::vector<std::vector<RGBA>> out;
  fxtest::PluginRunner run(std::make_unique<XEMA_CellMarker>());
  if (!run.Instantiate(kW, kH)) return out;
  if (!run.SetParam("Scope", 1.f) || !run.SetParam("Amount", 0.f) ||
      !run.SetParam("Inertia", inertia))
    return out;
  fxtest::HostTarget target(kW, kH);
  auto input = fxtest::Texture::FromPixels(kW, kH, clip[0]);
  for (int f = 0; f <= kLast; ++f) {
    input.Upload(clip[f]);
    if (run.Frame(input, target, 0.1 * f) != FF_SUCCESS) return {};
    EXPECT_EQ(run.LastStateReport(), "");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    if (f >= kFirst) out.push_back(target.Read());
    // With FIELD_DUMP_DIR set, the soft mask, body velocity and displacement of three frames
    // as pictures, for diagnosis.
    const char* dir = std::getenv("FIELD_DUMP_DIR");
    if (dir && *dir && (f == 20 || f == 25 || f == 30)) {
      const std::string name = std::string(dir) + "/walkers_i" +
                               std::to_string(static_cast<int>(inertia)) +
                               "_f" + std::to_string(f);
      const XEMA_CellMarker* fx = run.As<XEMA_CellMarker>();
      fxtest::WriteTexturePng(name + "_displacement.png", fx->PhysFieldTexture(), "ba0", -0.02f, 0.02f);
      fxtest::WriteTexturePng(name + "_velocity.png", fx->PhysFieldTexture(), "rg0", -0.3f, 0.3f);
      fxtest::WriteTexturePng(name + "_mask.png", fx->MaskFieldTexture(), "ggg", 0.f, 1.f);
    }
  }
  return out;
}

float Diff(const RGBA& a, const RGBA& b) {
  return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b) + std::fabs(a.a - b.a);
}

struct Rigidity {
  double residual = 0, unshifted = 0;  // summed over regions and frames
  double wholeResidual = 0;            // the residual when only whole pixels are tried
  long changed = 0;                    // pixels that differ, over all frames
  double Share() const { return unshifted > 0 ? residual / unshifted : 0.0; }
  double WholePixelShare() const { return unshifted > 0 ? wholeResidual / unshifted : 0.0; }
};

// The picture read at (x - dx(x, y), y - dy(x, y)), bilinearly, clamped at the edges: how a
// displacement field moves it.
template <typename Shift>
std::vector<RGBA> Displaced(const std::vector<RGBA>& a, Shift shift) {
  std::vector<RGBA> out(a.size());
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      float dx = 0, dy = 0;
      shift(x, y, &dx, &dy);
      const float sx = std::min(std::max(x - dx, 0.f), kW - 1.f);
      const float sy = std::min(std::max(y - dy, 0.f), kH - 1.f);
      const int x0 = std::min(static_cast<int>(sx), kW - 2), y0 = std::min(static_cast<int>(sy), kH - 2);
      const float fx = sx - x0, fy = sy - y0;
      auto mix = [](const RGBA& p, const RGBA& q, float t) {
        return RGBA{p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t,
                    p.a + (q.a - p.a) * t};
      };
      const auto at = [&](int xx, int yy) { return a[static_cast<size_t>(yy) * kW + xx]; };
      out[static_cast<size_t>(y) * kW + x] =
          mix(mix(at(x0, y0), at(x0 + 1, y0), fx), mix(at(x0, y0 + 1), at(x0 + 1, y0 + 1), fx), fy);
    }
  return out;
}

// Per frame: the pixels where `moved` differs from `still` (any channel by more than 3 levels),
// split into 8-connected regions; for each region the translation t within +-10 px (to a
// quarter pixel) that minimises sum |moved(p) - still(p - t)| over the region. Residual and
// unshifted difference are summed over every region of every frame.
Rigidity Measure(const std::vector<std::vector<RGBA>>& still,
                 const std::vector<std::vector<RGBA>>& moved) {
  constexpr int kReach = 10;
  constexpr float kLevel = 3.5f / 255.f;
  Rigidity r;
  for (size_t f = 0; f < still.size(); ++f) {
    const std::vector<RGBA>& a = still[f];
    const std::vector<RGBA>& b = moved[f];
    auto at = [](int x, int y) { return static_cast<size_t>(y) * kW + x; };
    std::vector<uint8_t> differs(a.size(), 0);
    for (size_t i = 0; i < a.size(); ++i) {
      const RGBA &p = a[i], &q = b[i];
      differs[i] = std::max({std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b),
                             std::fabs(p.a - q.a)}) > kLevel;
      r.changed += differs[i];
    }
    std::vector<int> label(a.size(), -1);
    std::vector<int> stack, region;
    for (int y0 = 0; y0 < kH; ++y0)
      for (int x0 = 0; x0 < kW; ++x0) {
        if (!differs[at(x0, y0)] || label[at(x0, y0)] >= 0) continue;
        region.clear();
        stack.assign(1, static_cast<int>(at(x0, y0)));
        label[at(x0, y0)] = 1;
        while (!stack.empty()) {
          const int i = stack.back();
          stack.pop_back();
          region.push_back(i);
          const int x = i % kW, y = i / kW;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int xx = x + dx, yy = y + dy;
              if (xx < 0 || yy < 0 || xx >= kW || yy >= kH) continue;
              const size_t j = at(xx, yy);
              if (!differs[j] || label[j] >= 0) continue;
              label[j] = 1;
              stack.push_back(static_cast<int>(j));
            }
        }
        // Whole pixels first, then quarter pixels within one pixel of the best (the Inertia 0
        // picture read between pixels, bilinearly): a body moved by a fraction of a pixel is
        // moved as one piece too.
        auto residual = [&](float tx, float ty) {
          double sum = 0;
          for (const int i : region) {
            const float sx = std::min(std::max(i % kW - tx, 0.f), kW - 1.f);
            const float sy = std::min(std::max(i / kW - ty, 0.f), kH - 1.f);
            const int x0 = std::min(static_cast<int>(sx), kW - 2), y0 = std::min(static_cast<int>(sy), kH - 2);
            const float fx = sx - x0, fy = sy - y0;
            auto mix = [](const RGBA& p, const RGBA& q, float t) {
              return RGBA{p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t,
                          p.a + (q.a - p.a) * t};
            };
            const RGBA c = mix(mix(a[at(x0, y0)], a[at(x0 + 1, y0)], fx),
                               mix(a[at(x0, y0 + 1)], a[at(x0 + 1, y0 + 1)], fx), fy);
            sum += Diff(b[i], c);
          }
          return sum;
        };
        const double unshifted = residual(0.f, 0.f);
        double best = unshifted;
        int bx = 0, by = 0;
        for (int ty = -kReach; ty <= kReach; ++ty)
          for (int tx = -kReach; tx <= kReach; ++tx) {
            const double sum = residual(static_cast<float>(tx), static_cast<float>(ty));
            if (sum < best) best = sum, bx = tx, by = ty;
          }
        r.wholeResidual += best;
        for (int qy = -3; qy <= 3; ++qy)
          for (int qx = -3; qx <= 3; ++qx)
            best = std::min(best, residual(bx + 0.25f * qx, by + 0.25f * qy));
        r.residual += best;
        r.unshifted += unshifted;
      }
  }
  return r;
}

class InertiaWholeBody : public fxtest::GLTest {};

// The measure itself, on the Inertia 0 pictures moved by known displacements: a rigid shift,
// whatever its fraction of a pixel, is one piece; a smooth warp of a few pixels is not. Tried
// with whole pixels only, a rigid shift of a fraction of a pixel would leave most of its
// difference (0.96 of it for half a pixel), which says nothing about one piece: the bodies move
// by a few pixels with fractions, and at Inertia 1 by about 2.5 px on average.
void CheckTheMeasure(const std::vector<std::vector<RGBA>>& still) {
  std::vector<std::vector<RGBA>> some;
  for (size_t f = 0; f < still.size(); f += 9) some.push_back(still[f]);
  struct Case {
    const char* what;
    float dx, dy, warp;  // a rigid shift, or a sine warp of that amplitude in pixels
    bool onePiece;
  };
  const Case cases[] = {
      {"rigid 0.5, 0.2 px", 0.5f, 0.2f, 0.f, true},
      {"rigid 2.5, 1 px", 2.5f, 1.f, 0.f, true},
      {"rigid 5.5, -2.2 px", 5.5f, -2.2f, 0.f, true},
      {"sine warp of 3 px", 0.f, 0.f, 3.f, false},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<RGBA>> moved;
    for (const auto& frame : some)
      moved.push_back(Displaced(frame, [&](int x, int y, float* dx, float* dy) {
        *dx = c.dx + c.warp * std::sin(6.2831853f * y / 64.f);
        *dy = c.dy + c.warp * std::sin(6.2831853f * x / 64.f);
      }));
    const Rigidity r = Measure(some, moved);
    std::printf("measure check, %s: residual share %.3f (whole pixels only %.3f)\n", c.what,
                r.Share(), r.WholePixelShare());
    if (c.onePiece)
      EXPECT_LE(r.Share(), 0.08) << c.what;
    else
      EXPECT_GE(r.Share(), 0.5) << c.what;
  }
}

TEST_F(InertiaWholeBody, KeyedWalkersLagAndOvershootAsOnePiece) {
  UseDemoClock();
  std::string error;
  const auto clip = ReadKeyedClip(kLast + 1, &error);
  ASSERT_EQ(static_cast<int>(clip.size()), kLast + 1) << error;
  const auto still = Render(clip, 0.f);
  ASSERT_EQ(static_cast<int>(still.size()), kLast - kFirst + 1);
  CheckTheMeasure(still);
  for (const float inertia : {1.f, 2.f}) {
    const auto moved = Render(clip, inertia);
    ASSERT_EQ(moved.size(), still.size());
    const Rigidity r = Measure(still, moved);
    std::printf("Inertia %.0f: residual share %.3f (whole pixels only %.3f) over %ld changed pixels\n",
                inertia, r.Share(), r.WholePixelShare(), r.changed);
    // The bodies are visibly displaced (at least half the pixels that the displacement of the
    // displacement that varied from texel to texel changed: 64,131 at Inertia 1 and 93,508 at Inertia 2) ...
    EXPECT_GT(r.changed, (inertia > 1.5f ? 46800 : 32000)) << "Inertia " << inertia;
    // ... and each one by a single translation, all but a quarter of the difference.
    EXPECT_LE(r.Share(), 0.25) << "Inertia " << inertia;
  }
}

}  // namespace
