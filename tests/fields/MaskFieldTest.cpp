// Float probes of the mask field: the mask sources, the two blurs and the temporal smoothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/fields/FieldRig.h"

namespace fieldtest {
namespace {

// Field 480 x 48 from a 10:1 output; the input has the field's size, so texels line up.
constexpr int kW = 480, kH = 48;

using MaskField = fxtest::GLTest;

struct SourceCase {
  const char* name;
  Scope scope;
  Source source;
  float lumaKey;
  float luma, alpha;  // uniform input: straight grey of this luma, premultiplied by alpha
  float mask, maskLuma;
};

TEST_F(MaskField, SourcesOverUniformInput) {
  const SourceCase cases[] = {
      {"opaque, alpha", kPerson, kAlpha, 0.12f, 0.5f, 1.f, 1.f, 0.5f},
      {"transparent, alpha", kPerson, kAlpha, 0.12f, 0.f, 0.f, 0.f, 0.f},
      {"half alpha", kPerson, kAlpha, 0.12f, 0.5f, 0.5f, 0.5f, 0.25f},
      {"key: luma 0.08", kPerson, kLumaKey, 0.12f, 0.08f, 1.f, 0.f, 0.08f},
      {"key: luma 0.12", kPerson, kLumaKey, 0.12f, 0.12f, 1.f, 0.5f, 0.12f},
      {"key: luma 0.16", kPerson, kLumaKey, 0.12f, 0.16f, 1.f, 1.f, 0.16f},
      // Black is inside this key's soft band; only the alpha test keeps it out.
      {"key 0.02: transparent", kPerson, kLumaKey, 0.02f, 0.f, 0.f, 0.f, 0.f},
      {"full frame over transparent", kFullFrame, kAlpha, 0.12f, 0.f, 0.f, 1.f, 0.f},
      {"full frame ignores the key", kFullFrame, kLumaKey, 0.12f, 0.f, 0.f, 1.f, 0.f},
  };
  FieldRig rig(kW, kH);
  ASSERT_TRUE(rig.Ready());
  rig.SetParam("Edge_Smooth", 0.f);  // no smoothing: every frame's field stands alone
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    rig.SetInput(Picture(kW, kH, Grey(c.luma, c.alpha)));
    rig.SetParam("Scope", static_cast<float>(c.scope));
    rig.SetParam("Mask_Source", static_cast<float>(c.source));
    rig.SetParam("Luma_Key", c.lumaKey);
    rig.Frames(1);
    const Picture field = FieldRig::Read(rig.Effect().MaskFieldTexture());
    ASSERT_EQ(field.w, kW);
    ASSERT_EQ(field.h, kH);
    for (const float u : {0.f, 0.5f, 0.999f}) {
      EXPECT_NEAR(field.AtUV(u, 0.5f).r, c.mask, 2e-3) << "mask at u " << u;
      EXPECT_NEAR(field.AtUV(u, 0.5f).a, c.maskLuma, 2e-3) << "luma at u " << u;
    }
  }
}

// The separable blur on the CPU, from the mask channel the GPU made, with edge texels
// repeated: the reference for both blur channels.
std::vector<float> BlurReference(const Picture& field, int radius, int stride, float twoSigma2) {
  const int w = field.w, h = field.h;
  auto clampi = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
  std::vector<float> horizontal(static_cast<size_t>(w) * h), out(horizontal.size());
  auto pass = [&](auto read, std::vector<float>& dst, bool alongX) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        double sum = 0, wsum = 0;
        for (int i = -radius; i <= radius; ++i) {
          const double wt = std::exp(-double(i * i) / twoSigma2);
          const int sx = alongX ? clampi(x + i * stride, w - 1) : x;
          const int sy = alongX ? y : clampi(y + i * stride, h - 1);
          sum += wt * read(sx, sy);
          wsum += wt;
        }
        dst[static_cast<size_t>(y) * w + x] = static_cast<float>(sum / wsum);
      }
    }
  };
  pass([&](int x, int y) { return field.at(x, y).r; }, horizontal, true);
  pass([&](int x, int y) { return horizontal[static_cast<size_t>(y) * w + x]; }, out, false);
  return out;
}

TEST_F(MaskField, BlursMatchSeparableGaussiansWithRepeatedEdges) {
  FieldRig rig(kW, kH);
  ASSERT_TRUE(rig.Ready());
  rig.SetParam("Edge_Smooth", 0.f);
  rig.SetParam("Scope", kPerson);
  rig.SetParam("Mask_Source", kAlpha);
  // A block in the bottom-left corner, wider and taller than the large blur's reach (21
  // texels), a thin bar and a single texel.
  Picture in(kW, kH);
  in.Fill(0, 0, 40, 30, Grey(0.5f));
  in.Fill(200, 10, 204, 40, Grey(1.f));
  in.Fill(350, 24, 351, 25, Grey(1.f));
  rig.SetInput(in);
  rig.Frames(1);
  const Picture field = FieldRig::Read(rig.Effect().MaskFieldTexture());
  DumpField("mask_blurs", rig.Effect().MaskFieldTexture());

  const std::vector<float> small = BlurReference(field, 4, 1, 8.0);
  const std::vector<float> large = BlurReference(field, 7, 3, 32.0);
  int worst = 0;
  float worstErr = 0.f;
  for (int i = 0; i < kW * kH; ++i) {
    const float err = std::max(std::fabs(field.px[i].g - small[i]),
                               std::fabs(field.px[i].b - large[i]));
    if (err > worstErr) {
      worstErr = err;
      worst = i;
    }
  }
  // Half-float storage between the passes: a few steps of 1/2048.
  EXPECT_LT(worstErr, 3e-3f) << "at texel (" << worst % kW << ", " << worst / kW << ")";

  // The corner texel stays at full strength in both blurs; the small blur is symmetric across
  // the block's right edge.
  EXPECT_GT(field.at(0, 0).g, 0.995f);
  EXPECT_GT(field.at(0, 0).b, 0.995f);
  EXPECT_NEAR(field.at(39, 15).g + field.at(40, 15).g, 1.f, 0.01f);
  EXPECT_NEAR(field.at(0, 0).a, 0.5f, 2e-3f);  // luma passes through the blurs
}

// The luma channel over a uniform opaque grey: with the Full Frame scope no stabiliser runs, so
// the input reaches the mask pass unchanged and only the smoothing acts.
struct SmoothCase {
  const char* name;
  float edgeSmooth;
  float from, to;  // luma of the settled frame, then of the next
  float expected;
};

TEST_F(MaskField, SmoothingFollowsSmallChangesAndTakesLargeOnes) {
  // amin = 1 - (0.9 es)^(60 step) at 60 frames per second: es 0.8 -> 0.28, es 1 -> 0.1.
  const SmoothCase cases[] = {
      {"Edge_Smooth 0 copies", 0.f, 0.30f, 0.35f, 0.35f},
      {"small change follows by amin", 0.8f, 0.30f, 0.35f, 0.30f + 0.05f * 0.28f},
      {"jump of 0.35 taken at once", 1.f, 0.20f, 0.55f, 0.55f},
      // 0.1 + smoothstep(0.06, 0.35, 0.2) = 0.5742
      {"middle jump partly", 1.f, 0.20f, 0.40f, 0.20f + 0.20f * 0.5742f},
      {"downwards too", 0.8f, 0.60f, 0.55f, 0.60f - 0.05f * 0.28f},
  };
  FieldRig rig(kW, kH);
  ASSERT_TRUE(rig.Ready());
  rig.SetParam("Scope", kFullFrame);
  rig.SetInput(Picture(kW, kH, Grey(0.5f)));
  rig.Frames(2);  // warm-up over
  for (const SmoothCase& c : cases) {
    SCOPED_TRACE(c.name);
    rig.SetParam("Edge_Smooth", 0.f);
    rig.SetInput(Picture(kW, kH, Grey(c.from)));
    rig.Frames(1);
    rig.SetParam("Edge_Smooth", c.edgeSmooth);
    rig.SetInput(Picture(kW, kH, Grey(c.to)));
    rig.Frames(1);
    const Picture field = FieldRig::Read(rig.Effect().MaskFieldTexture());
    EXPECT_NEAR(field.AtUV(0.5f, 0.5f).a, c.expected, 2e-3);
    EXPECT_NEAR(field.AtUV(0.5f, 0.5f).r, 1.f, 1e-3);
  }
}

TEST_F(MaskField, FirstTwoFramesOfAFieldSetAreUnsmoothed) {
  FieldRig rig(kW, kH);
  ASSERT_TRUE(rig.Ready());
  rig.SetParam("Scope", kFullFrame);
  rig.SetParam("Edge_Smooth", 1.f);
  auto lumaAfterFrame = [&](float luma) {
    rig.SetInput(Picture(kW, kH, Grey(luma)));
    rig.Frames(1);
    return FieldRig::Read(rig.Effect().MaskFieldTexture()).AtUV(0.5f, 0.5f).a;
  };
  EXPECT_NEAR(lumaAfterFrame(0.30f), 0.30f, 2e-3);
  EXPECT_NEAR(lumaAfterFrame(0.35f), 0.35f, 2e-3);
  EXPECT_NEAR(lumaAfterFrame(0.40f), 0.35f + 0.05f * 0.1f, 2e-3) << "third frame is smoothed";

  // A new aspect ratio remakes the field set (480 x 40 here): warm-up again.
  rig.Resize(kW * 2, 80);
  EXPECT_NEAR(lumaAfterFrame(0.60f), 0.60f, 2e-3);
  EXPECT_EQ(rig.Effect().FieldHeight(), 40);
  EXPECT_NEAR(lumaAfterFrame(0.65f), 0.65f, 2e-3);
  EXPECT_NEAR(lumaAfterFrame(0.70f), 0.65f + 0.05f * 0.1f, 2e-3);
}

}  // namespace
}  // namespace fieldtest
