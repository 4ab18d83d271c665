// The inertia displacement of a moving body: a textured disc that moves over a textured
// background and stops, and the walkers footage, must be displaced as whole bodies, with the
// spring's lag and overshoot, never torn into pieces that move against their neighbours, and
// without dragging the still background beside them along.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fields/FieldRig.h"
#include "tools/hostlib/Video.h"

namespace fieldtest {
namespace {

// Blocky value noise in 0.15..0.85, fixed per (block x, block y, seed).
float Noise(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return 0.15f + 0.7f * static_cast<float>(h & 0xffff) / 65535.f;
}

// The displacement the main() wrapper applies, in uv, from the low-passed displacement Dm:
// limited to 0.02, faded in between 0.0015 and 0.005, times Inertia.
void WrapperShift(float dx, float dy, float inertia, float* sx, float* sy) {
  const float dl = std::sqrt(dx * dx + dy * dy);
  float s = dl > 0.02f ? 0.02f / dl : 1.f;
  const float t = std::min(std::max((dl - 0.0015f) / (0.005f - 0.0015f), 0.f), 1.f);
  s *= t * t * (3.f - 2.f * t) * inertia;
  *sx = dx * s;
  *sy = dy * s;
}

using InertiaBody = fxtest::GLTest;

// A textured disc (radius 44 texels) slides right by 2 texels per frame over a still textured
// background for 40 frames and stops; the picture is opaque, the scope full frame (the
// effect's default). A viewport above four million pixels makes the low-passed displacement,
// the field the wrapper reads, once per frame.
TEST_F(InertiaBody, RigidDiscThatStopsSwingsAsOnePiece) {
  constexpr int kW = 480, kH = 240;
  constexpr float kRadius = 44.f, kCy = 120.f, kStep = 2.f;
  auto scene = [&](float cx) {
    Picture p(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const float dx = x + 0.5f - cx, dy = y + 0.5f - kCy;
        const bool body = dx * dx + dy * dy <= kRadius * kRadius;
        const float luma =
            body ? Noise(static_cast<int>(std::floor((dx + 100.f) / 5.f)),
                         static_cast<int>(std::floor((dy + 100.f) / 5.f)), 7u)
                 : 0.5f + 0.35f * (Noise(x / 6, y / 6, 3u) - 0.5f);
        p.at(x, y) = Grey(luma);
      }
    return p;
  };

  FieldRig rig(kW, kH);
  ASSERT_TRUE(rig.Ready());
  rig.SetParam("Scope", kFullFrame);
  rig.SetParam("Inertia", 2.f);
  float cx = 140.f;
  for (int i = 0; i < 40; ++i, cx += kStep) {
    rig.SetInput(scene(cx));
    rig.FrameAtViewport(2001, 2000);
  }
  cx -= kStep;  // where the disc stopped

  // The x displacement over the inner part of the disc (three quarters of its radius), for
  // 30 frames after the stop: its mean, its spread, and the share of texels swinging the
  // other way (beyond the wrapper's 0.0015 rest threshold).
  std::vector<float> mean, spread, against;
  // The still background in a ring around the disc (1.3 to 1.6 radii), in the spring's
  // displacement and in the low-passed one: the mean size of its x displacement, summed over the
  // frames, against the disc's.
  double ringRaw = 0, discRaw = 0, ringLow = 0, discLow = 0;
  for (int i = 0; i < 30; ++i) {
    rig.FrameAtViewport(2001, 2000);
    const Picture dm = FieldRig::Read(rig.Effect().InertiaFieldTexture());
    const Picture raw = FieldRig::Read(rig.Effect().PhysFieldTexture());
    {
      double rr = 0, dr = 0, rl = 0, dl = 0;
      int nr = 0, nd = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const float dx = x + 0.5f - cx, dy = y + 0.5f - kCy;
          const float r2 = (dx * dx + dy * dy) / (kRadius * kRadius);
          if (r2 <= 0.5625f) {
            dr += std::fabs(raw.at(x, y).b), dl += std::fabs(dm.at(x, y).r), ++nd;
          } else if (r2 >= 1.69f && r2 <= 2.56f) {
            rr += std::fabs(raw.at(x, y).b), rl += std::fabs(dm.at(x, y).r), ++nr;
          }
        }
      ringRaw += rr / nr, discRaw += dr / nd, ringLow += rl / nr, discLow += dl / nd;
    }
    if (i == 6) {
      DumpField("disc_displacement", rig.Effect().PhysFieldTexture(), "ba0", -0.02f, 0.02f);
      DumpField("disc_lowpassed", rig.Effect().InertiaFieldTexture(), "rg0", -0.02f, 0.02f);
    }
    double sum = 0, sum2 = 0;
    std::vector<float> inside;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const float dx = x + 0.5f - cx, dy = y + 0.5f - kCy;
        if (dx * dx + dy * dy <= 0.5625f * kRadius * kRadius) inside.push_back(dm.at(x, y).r);
      }
    for (const float v : inside) sum += v, sum2 += double(v) * v;
    const double m = sum / inside.size();
    mean.push_back(static_cast<float>(m));
    spread.push_back(static_cast<float>(std::sqrt(std::max(0.0, sum2 / inside.size() - m * m))));
    const auto n = std::count_if(inside.begin(), inside.end(), [&](float v) {
      return v * static_cast<float>(m) < 0.f && std::fabs(v) > 0.0015f;
    });
    against.push_back(static_cast<float>(n) / inside.size());
  }

  std::printf("background ring against the disc: %.4f of the displacement, %.4f low-passed\n",
              ringRaw / discRaw, ringLow / discLow);
  EXPECT_LT(ringRaw, 0.15 * discRaw) << "the background beside the disc is dragged along";
  // The wrapper's low-pass reaches 0.04 uv around each texel, into the ring.
  EXPECT_LT(ringLow, 0.2 * discLow) << "the background beside the disc is dragged along";

  // The disc stops: it overshoots forwards (the content moves on, +x) ...
  const auto peak = std::max_element(mean.begin(), mean.begin() + 15) - mean.begin();
  EXPECT_GT(mean[peak], 0.02f);
  // ... as one piece: while it swings out, the texels agree and none swings back.
  for (int i = 3; i <= 16; ++i) {
    if (std::fabs(mean[i]) < 0.02f) continue;
    EXPECT_LT(spread[i], 0.2f * std::fabs(mean[i])) << "frame " << i << " after the stop";
    EXPECT_LT(against[i], 0.005f) << "frame " << i << " after the stop";
  }
  // ... and rings out at 1.6 Hz with damping ratio 0.35: half a period later (0.31 s, about 19
  // frames) the swing is back the other way at exp(-0.35 pi / sqrt(1 - 0.35^2)) = 0.31 of it.
  const auto trough = std::min_element(mean.begin() + peak, mean.end()) - mean.begin();
  EXPECT_NEAR(static_cast<float>(trough - peak), 19.f, 3.f);
  EXPECT_NEAR(-mean[trough] / mean[peak], 0.31f, 0.08f);
}

// The walkers clip at Inertia 2 in full-frame scope, as a user sees it by default. The main()
// wrapper shows the picture at uv - shift(uv); where the shift changes by a texel or more from
// one texel to the next, the picture folds over itself: pieces of a walker are torn off, doubled
// or dropped. A body that moves as one piece is shifted smoothly and never folds.
TEST_F(InertiaBody, WalkersAreShiftedWithoutTearing) {
  const std::string clip = std::string(FX_SOURCE_DIR) + "/data/walkers-768x576.mp4";
  fxhost::VideoReader video;
  std::string error;
  ASSERT_TRUE(video.Open(clip, &error)) << error;
  const double rate = video.FrameRate() > 0.0 ? video.FrameRate() : 25.0;

  constexpr int kW = 384, kH = 288;
  FieldRig rig(kW, kH);
  ASSERT_TRUE(rig.Ready());
  rig.SetParam("Scope", kFullFrame);
  rig.SetParam("Inertia", 2.f);

  fxhost::RgbaImage frame;
  int folded = 0, shifted = 0, measured = 0;
  for (int i = 0; i < 34 && video.Read(&frame, kW, kH, &error); ++i) {
    Picture input(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t* s = frame.At(x, kH - 1 - y);
        input.at(x, y) = {s[0] / 255.f, s[1] / 255.f, s[2] / 255.f, 1.f};
      }
    rig.SetInput(input);
    // Frames at the clip's rate; a viewport above four million pixels makes the field of
    // low-passed displacement that the wrapper reads.
    rig.FrameAtViewport(2001, 2000, 1.0 / rate);
    if (i < 20) continue;
    ++measured;
    const Picture dm = FieldRig::Read(rig.Effect().InertiaFieldTexture());
    if (i == 25) DumpField("walkers_lowpassed", rig.Effect().InertiaFieldTexture(), "rg0", -0.02f, 0.02f);
    const int w = dm.w, h = dm.h;
    std::vector<float> sx(static_cast<size_t>(w) * h), sy(sx.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        WrapperShift(dm.at(x, y).r, dm.at(x, y).g, 2.f, &sx[y * w + x], &sy[y * w + x]);
    for (int y = 0; y + 1 < h; ++y)
      for (int x = 0; x + 1 < w; ++x) {
        const size_t k = static_cast<size_t>(y) * w + x;
        if (sx[k] != 0.f || sy[k] != 0.f) ++shifted;
        // d(uv - shift)/du along x and along y, in texels per texel.
        const float fx = 1.f - (sx[k + 1] - sx[k]) * w, fy = 1.f - (sy[k + w] - sy[k]) * h;
        if (fx <= 0.f || fy <= 0.f) ++folded;
      }
  }
  ASSERT_GT(measured, 10);
  std::printf("walkers at Inertia 2: %d shifted texels, %d folded\n", shifted, folded);
  EXPECT_GT(shifted, 2000) << "the walkers are shifted; otherwise the test shows nothing";
  EXPECT_LT(folded, shifted / 33) << "more than 3 % of the shifted texels fold";
}

}  // namespace
}  // namespace fieldtest
