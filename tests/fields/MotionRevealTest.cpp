// Float probes of the motion field, the motion reveal and the input stabiliser.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/fields/FieldRig.h"

namespace fieldtest {
namespace {

constexpr int kW = 480, kH = 48;  // field and input size

using MotionField = fxtest::GLTest;
using MotionReveal = fxtest::GLTest;
using Stabiliser = fxtest::GLTest;

// A rig whose frame input is the float host input itself: with the Full Frame scope and no
// reveal the stabiliser does not run.
void UseHostInput(FieldRig& rig) { rig.SetParam("Scope", kFullFrame); }

float MaxOver(const Picture& p, float RGBA::*channel) {
  float m = 0.f;
  for (const RGBA& t : p.px) m = std::max(m, std::fabs(t.*channel));
  return m;
}

TEST_F(MotionField, StillPictureGivesNoMotion) {
  FieldRig rig(kW, kH);
  ASSERT_TRUE(rig.Ready());
  UseHostInput(rig);
  rig.SetParam("Motion_Sens", 1.f);
  Picture in(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) in.at(x, y) = Grey(((x / 3 + y / 5) % 4) * 0.25f);
  rig.SetInput(in);
  rig.Frames(6);
  const Picture field = FieldRig::Read(rig.Effect().MotionFieldTexture());
  EXPECT_EQ(MaxOver(field, &RGBA::g), 0.f);
  EXPECT_EQ(MaxOver(field, &RGBA::r), 0.f);
  EXPECT_NEAR(field.at(1, 1).b, 0.f, 1e-3);  // luma of the first stripe
}

struct SensCase {
  float sens, change, raw;
};

TEST_F(MotionField, SensitivitySetsTheLumaThreshold) {
  // Threshold 0.012 at sens 1 (full response at 0.05), 0.14 at sens 0 (full at 0.37); half
  // way between the two the response is one half.
  const SensCase cases[] = {
      {1.f, 0.010f, 0.f}, {1.f, 0.031f, 0.5f}, {1.f, 0.050f, 1.f},
      {0.f, 0.130f, 0.f}, {0.f, 0.255f, 0.5f}, {0.f, 0.370f, 1.f},
  };
  FieldRig rig(kW, kH);
  ASSERT_TRUE(rig.Ready());
  UseHostInput(rig);
  rig.SetInput(Picture(kW, kH, Grey(0.1f)));
  rig.Frames(2);  // warm-up
  for (const SensCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "sens " << c.sens << ", change " << c.change);
    rig.SetParam("Motion_Sens", c.sens);
    rig.SetInput(Picture(kW, kH, Grey(0.1f)));
    rig.Frames(1);
    rig.SetInput(Picture(kW, kH, Grey(0.1f + c.change)));
    rig.Frames(1);
    const RGBA t = FieldRig::Read(rig.Effect().MotionFieldTexture()).AtUV(0.5f, 0.5f);
    EXPECT_NEAR(t.g, c.raw, 0.02);
    EXPECT_NEAR(t.b, 0.1f + c.change, 1e-3);
  }
}

TEST_F(MotionField, MovingSquareMarksItsEdgesAndLeavesATrail) {
  FieldRig rig(kW, kH);
  ASSERT_TRUE(rig.Ready());
  UseHostInput(rig);
  auto squareAt = [](int x0) {
    Picture p(kW, kH);
    p.Fill(x0, 14, x0 + 40, 34, Grey(0.8f));
    return p;
  };
  int x0 = 100;
  for (int i = 0; i < 6; ++i, x0 += 4) {
    rig.SetInput(squareAt(x0));
    rig.Frames(1);
  }
  x0 -= 4;  // where the square is now; it was 4 texels to the left a frame ago
  const Picture field = FieldRig::Read(rig.Effect().MotionFieldTexture());
  DumpField("motion_square", rig.Effect().MotionFieldTexture());
  EXPECT_NEAR(field.at(x0 + 38, 24).g, 1.f, 1e-3) << "leading edge";
  EXPECT_NEAR(field.at(x0 - 3, 24).g, 1.f, 1e-3) << "trailing edge";
  EXPECT_EQ(field.at(x0 + 20, 24).g, 0.f) << "inside, covered in both frames";
  EXPECT_EQ(field.at(x0 + 20, 4).g, 0.f) << "below the square";
  // Where the trailing edge passed two and three frames ago the trail is fading.
  const float older = field.at(x0 - 11, 24).r, newer = field.at(x0 - 7, 24).r;
  EXPECT_GT(older, 0.3f);
  EXPECT_LT(older, newer);
  EXPECT_LT(newer, 1.f);
}

struct DecayCase {
  const char* name;
  double fps;
  float decay;      // Motion_Decay
  float perFrame;   // expected fade per frame
};

TEST_F(MotionField, TrailFadesByDecayPerFrameAndSpreadsOneTexelPerFrame) {
  const DecayCase cases[] = {
      {"60 fps", 60.0, 0.9f, 0.9f},
      {"30 fps: same fade per second", 30.0, 0.9f, 0.81f},
      {"decay above 0.999 is 0.999", 60.0, 1.f, 0.999f},
      {"decay 0 leaves no trail", 60.0, 0.f, 0.f},
  };
  for (const DecayCase& c : cases) {
    SCOPED_TRACE(c.name);
    FieldRig rig(kW, kH);
    ASSERT_TRUE(rig.Ready());
    UseHostInput(rig);
    rig.SetParam("Motion_Decay", c.decay);
    double t = 10.0;
    auto frame = [&] { rig.Frame(t += 1.0 / c.fps); };
    rig.SetInput(Picture(kW, kH, Grey(0.f)));
    for (int i = 0; i < 3; ++i) frame();
    // A block appears and stays: full raw motion once, then only the trail.
    Picture block(kW, kH, Grey(0.f));
    block.Fill(160, 0, 320, kH, Grey(1.f));
    rig.SetInput(block);
    frame();
    // The trail's front moves one texel per frame: the first texel beyond it gets an eighth of
    // the front (half of a quarter of one neighbour) faded once, the next one nothing yet.
    Picture field = FieldRig::Read(rig.Effect().MotionFieldTexture());
    ASSERT_NEAR(field.at(240, 24).r, 1.f, 1e-3);
    constexpr int kEdge = 320;  // first texel right of the block
    float front = field.at(kEdge, 24).r;
    ASSERT_GT(front, 0.1f);
    ASSERT_EQ(field.at(kEdge + 1, 24).r, 0.f);
    float expected = 1.f;
    for (int k = 1; k <= 3; ++k) {
      frame();
      field = FieldRig::Read(rig.Effect().MotionFieldTexture());
      expected *= c.perFrame;
      EXPECT_NEAR(field.at(240, 24).r, expected, 3e-3 * expected + 1e-6) << "frame " << k;
      EXPECT_EQ(field.at(240, 24).g, 0.f);
      front *= c.perFrame / 8.f;
      EXPECT_NEAR(field.at(kEdge + k, 24).r, front, 0.02f * front + 1e-7f) << "frame " << k;
      EXPECT_LE(field.at(kEdge + k + 1, 24).r, 1e-3f * front + 1e-7f) << "frame " << k;
    }
  }
}

TEST_F(MotionReveal, NeedsAtLeastThreeChangedPixelsInTheWindow) {
  FieldRig rig(kW, kH, /*ownMotion=*/false);
  ASSERT_TRUE(rig.Ready());
  rig.SetParam("Motion_Mode", 1.f);
  rig.SetParam("Motion", 1.f);
  constexpr int kS = 32;
  rig.SetInput(Picture(kS, kS, Grey(0.f)));
  rig.Frames(2);  // both warm-ups
  Picture changed(kS, kS, Grey(0.f));
  changed.Fill(5, 5, 6, 6, Grey(1.f));      // a single pixel
  changed.Fill(12, 5, 14, 7, Grey(1.f));    // a 2 x 2 block
  changed.Fill(20, 20, 23, 23, Grey(1.f));  // a 3 x 3 block
  rig.SetInput(changed);
  rig.Frames(1);
  Picture field = FieldRig::Read(rig.Effect().RevealFieldTexture());
  ASSERT_EQ(field.w, kS);
  DumpField("reveal", rig.Effect().RevealFieldTexture());
  const struct {
    const char* where;
    int x, y;
    float raw;
  } probes[] = {
      {"single pixel", 5, 5, 0.f},
      {"in the 2 x 2 block: four changes", 12, 5, 0.648f},
      {"beside the 3 x 3 block: three changes", 21, 19, 0.104f},
      {"centre of the 3 x 3 block", 21, 21, 1.f},
      {"far away", 28, 8, 0.f},
  };
  for (const auto& p : probes) {
    EXPECT_NEAR(field.at(p.x, p.y).g, p.raw, 0.01) << p.where;
    EXPECT_NEAR(field.at(p.x, p.y).r, p.raw, 0.01) << p.where;  // no trail yet
  }

  // The picture stays: no raw reveal, and the centre's trail is its blurred history faded by
  // Motion_Decay (0.92): (0.5 * 1 + 0.125 * 4 * 0.104) * 0.92.
  rig.Frames(1);
  field = FieldRig::Read(rig.Effect().RevealFieldTexture());
  EXPECT_EQ(field.at(21, 21).g, 0.f);
  EXPECT_NEAR(field.at(21, 21).r, (0.5f + 0.5f * 0.104f) * 0.92f, 0.01);
}

TEST_F(Stabiliser, KeepsThePreviousColourWhileAlphaFades) {
  FieldRig rig(kW, kH);
  ASSERT_TRUE(rig.Ready());
  rig.SetParam("Scope", kPerson);
  rig.SetParam("Edge_Smooth", 0.8f);  // 28 % per frame at 60 fps
  constexpr int kS = 16;
  rig.SetInput(Picture(kS, kS, {0.08f, 0.f, 0.f, 0.08f}));  // faint red
  rig.Frames(4);
  rig.SetInput(Picture(kS, kS, {0.f, 0.f, 0.f, 0.f}));
  float alpha = 0.08f;
  for (int k = 1; k <= 3; ++k) {
    rig.Frames(1);
    const RGBA t = FieldRig::Read(rig.Effect().StabilisedTexture()).at(8, 8);
    alpha *= 0.72f;
    EXPECT_NEAR(t.a, alpha, 2.5f / 255.f) << "frame " << k;
    EXPECT_NEAR(t.r, t.a, 1.f / 255.f) << "still red, frame " << k;
    EXPECT_EQ(t.g, 0.f);
    EXPECT_EQ(t.b, 0.f);
  }

  // A large fall is taken at once.
  rig.SetInput(Picture(kS, kS, {1.f, 0.f, 0.f, 1.f}));
  rig.Frames(3);
  rig.SetInput(Picture(kS, kS, {0.f, 0.f, 0.f, 0.f}));
  rig.Frames(1);
  EXPECT_EQ(FieldRig::Read(rig.Effect().StabilisedTexture()).at(8, 8).a, 0.f);
}

}  // namespace
}  // namespace fieldtest
