// Float probes of the body physics: the frame step, the flow of a moving body, the spring and
// its warm-up, and the inertia low-pass for big outputs.
#include <gtest/gtest.h>

#include <cmath>

#include "host/GLCounters.h"
#include "tests/fields/FieldRig.h"

namespace fieldtest {
namespace {

constexpr int kW = 480, kH = 48;  // field and input size

using BodyPhysics = fxtest::GLTest;

// A keyed body: an opaque disc with stripes of luma inside, on a transparent background.
Picture Blob(float cx, float cy, float radius = 12.f) {
  Picture p(kW, kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - cx, dy = static_cast<float>(y) + 0.5f - cy;
      if (dx * dx + dy * dy > radius * radius) continue;
      const float stripe = (static_cast<int>(std::floor((dx + dy) / 4.f)) & 1) ? 0.9f : 0.4f;
      p.at(x, y) = Grey(stripe);
    }
  }
  return p;
}

// A rig in the person scope, keyed by the input's alpha, watching a body that moves sideways
// by `step` texels per frame.
struct MovingBody {
  FieldRig rig;
  float cx, step;

  explicit MovingBody(float startX = 200.f, float stepX = 1.5f, bool ownMotion = true)
      : rig(kW, kH, ownMotion), cx(startX), step(stepX) {
    rig.SetParam("Scope", kPerson);
    rig.SetParam("Mask_Source", kAlpha);
  }
  // Uploads the body at its next position.
  void Step() {
    rig.SetInput(Blob(cx, 22.f));
    cx += step;
  }
  // Frames at 60 per second, the body moving on each.
  void Move(int frames) {
    for (int i = 0; i < frames; ++i) {
      Step();
      rig.Frames(1);
    }
  }
  // Where the body was drawn last.
  int X() const { return static_cast<int>(cx - step); }
  Picture Phys() { return FieldRig::Read(rig.Effect().PhysFieldTexture()); }
};

float MaxDisplacement(const Picture& phys) {
  float m = 0.f;
  for (const RGBA& t : phys.px) m = std::max(m, std::max(std::fabs(t.b), std::fabs(t.a)));
  return m;
}

// Largest velocity component (physics field) or spring velocity component (spring state).
float MaxVelocity(const Picture& p) {
  float m = 0.f;
  for (const RGBA& t : p.px) m = std::max(m, std::max(std::fabs(t.r), std::fabs(t.g)));
  return m;
}

TEST_F(BodyPhysics, FrameStepFollowsTheHostTime) {
  const struct {
    const char* what;
    double time;
    float step;
  } frames[] = {
      {"first frame: the host's time unit is not known yet", 10.000, 1.f / 60.f},
      {"no previous usable time", 10.020, 1.f / 60.f},
      {"a normal step", 10.040, 0.020f},
      {"standing still", 10.040, 1.f / 60.f},
      {"backwards", 10.030, 1.f / 60.f},
      {"a one-second gap", 11.030, 1.f / 15.f},
      {"below the shortest step", 11.032, 1.f / 240.f},
      {"after it", 11.062, 0.030f},
  };
  FieldRig rig(kW, kH);
  ASSERT_TRUE(rig.Ready());
  rig.SetInput(Picture(kW, kH, Grey(0.5f)));
  for (const auto& f : frames) {
    rig.Frame(f.time);
    EXPECT_NEAR(rig.Effect().FrameStep(), f.step, 1e-5) << f.what;
  }
}

TEST_F(BodyPhysics, BodyMovingSidewaysGetsItsVelocity) {
  for (const float dx : {1.f, -1.f}) {  // texels per frame
    SCOPED_TRACE(testing::Message() << dx << " texels per frame");
    MovingBody body(240.f, dx);
    ASSERT_TRUE(body.rig.Ready());
    body.Move(14);
    const Picture phys = body.Phys();
    DumpField(dx > 0 ? "phys_right" : "phys_left", body.rig.Effect().PhysFieldTexture(), "rg0",
              -0.3f, 0.3f);
    // In uv per second: texels per frame x 60 frames per second / 480 texels.
    const float vx = dx * 60.f / kW;
    for (const int ox : {-6, 0, 6}) {
      const RGBA v = phys.at(body.X() + ox, 22);
      EXPECT_GT(v.r / vx, 0.3f) << "at " << ox << ": " << v.r << ", true " << vx;
      EXPECT_LT(v.r / vx, 1.5f) << "at " << ox << ": " << v.r << ", true " << vx;
      // Little sideways drift, in texels per frame (a y texel is ten x texels of uv).
      EXPECT_LT(std::fabs(v.g) * kH / 60.f, 0.15f * std::fabs(dx)) << "at " << ox;
    }
    // Far from the body nothing moves.
    const RGBA far = phys.at(20, 24);
    EXPECT_LT(std::fabs(far.r) + std::fabs(far.g), 1e-3);
  }
}

TEST_F(BodyPhysics, InertiaDrivesTheSpringAndWithoutItDisplacementDecays) {
  MovingBody body;
  FieldRig& rig = body.rig;
  ASSERT_TRUE(rig.Ready());

  rig.SetParam("Inertia", 0.f);
  body.Move(12);
  Picture phys = body.Phys();
  EXPECT_GT(std::fabs(phys.at(body.X(), 22).r), 0.05f) << "the body moves";
  EXPECT_EQ(MaxDisplacement(phys), 0.f) << "no forcing without inertia";

  // The body stops: its deceleration swings the spring.
  rig.SetParam("Inertia", 1.f);
  rig.Frames(3);
  const float swing = MaxDisplacement(body.Phys());
  EXPECT_GT(swing, 1e-3f);
  DumpField("phys_displacement", rig.Effect().PhysFieldTexture(), "ba0", -0.01f, 0.01f);

  // Without forcing the 1.6 Hz spring (damping ratio 0.35) rings out: after two seconds the
  // envelope is down to exp(-0.35 * 2 pi * 1.6 * 2), well below a twentieth.
  rig.SetParam("Inertia", 0.f);
  rig.Frames(120);
  EXPECT_LT(MaxDisplacement(body.Phys()), 0.05f * swing);
}

TEST_F(BodyPhysics, NewFieldSizeStartsWithTwoStillFrames) {
  MovingBody body;
  FieldRig& rig = body.rig;
  ASSERT_TRUE(rig.Ready());
  body.Move(12);
  EXPECT_GT(MaxVelocity(body.Phys()), 0.05f);

  // Another aspect ratio: a field of 480 x 40, made anew.
  rig.Resize(kW * 2, 80);
  for (int i = 0; i < 2; ++i) {
    body.Move(1);
    const Picture phys = body.Phys();
    ASSERT_EQ(phys.h, 40);
    EXPECT_EQ(MaxVelocity(phys), 0.f) << "warm-up frame " << i + 1;
    EXPECT_EQ(MaxDisplacement(phys), 0.f) << "warm-up frame " << i + 1;
    EXPECT_EQ(MaxVelocity(FieldRig::Read(rig.Effect().SpringStateTexture())), 0.f);
  }
  // Then the new targets take the flow again.
  body.Move(8);
  EXPECT_GT(MaxVelocity(body.Phys()), 0.05f);
}

// The nine-tap low-pass of the displacement, on the CPU from the physics field.
Picture LowPass(const Picture& phys, float aspYX) {
  Picture out(phys.w, phys.h);
  auto tap = [&](float u, float v) {
    u = std::min(std::max(u, 0.f), 1.f);
    v = std::min(std::max(v, 0.f), 1.f);
    // Texel centres: the offsets land between texels; interpolate as the sampler does.
    const float fx = u * phys.w - 0.5f, fy = v * phys.h - 0.5f;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float ax = fx - x0, ay = fy - y0;
    auto at = [&](int x, int y) -> const RGBA& {
      return phys.at(std::min(std::max(x, 0), phys.w - 1), std::min(std::max(y, 0), phys.h - 1));
    };
    RGBA r{};
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        const float w = (i ? ax : 1.f - ax) * (j ? ay : 1.f - ay);
        r.b += w * at(x0 + i, y0 + j).b;
        r.a += w * at(x0 + i, y0 + j).a;
      }
    return r;
  };
  for (int y = 0; y < phys.h; ++y) {
    for (int x = 0; x < phys.w; ++x) {
      const float u = (x + 0.5f) / phys.w, v = (y + 0.5f) / phys.h;
      RGBA c = tap(u, v);
      float sx = 2.f * c.b, sy = 2.f * c.a;
      for (int k = 1; k < 9; ++k) {
        const float a = 2.39996f * k, r = 0.04f * std::sqrt(k / 8.f);
        c = tap(u + std::cos(a) * r * aspYX, v + std::sin(a) * r);
        sx += c.b;
        sy += c.a;
      }
      out.at(x, y) = RGBA{sx / 10.f, sy / 10.f, 0.f, 1.f};
    }
  }
  return out;
}

float MaxDifference(const Picture& a, const Picture& b) {
  float m = 0.f;
  for (size_t i = 0; i < a.px.size(); ++i) {
    m = std::max(m, std::fabs(a.px[i].r - b.px[i].r));
    m = std::max(m, std::fabs(a.px[i].g - b.px[i].g));
  }
  return m;
}

TEST_F(BodyPhysics, InertiaLowPassRunsOnlyAboveFourMillionPixels) {
  MovingBody body;
  FieldRig& rig = body.rig;
  ASSERT_TRUE(rig.Ready());
  body.Move(10);
  rig.Frames(2);  // the stop swings the spring

  // 2001 x 2000: the low-pass is made once per frame at field size.
  body.Step();
  rig.FrameAtViewport(2001, 2000);
  const Picture phys = body.Phys();
  ASSERT_GT(MaxDisplacement(phys), 1e-4f);
  const Picture made = FieldRig::Read(rig.Effect().InertiaFieldTexture());
  DumpField("inertia", rig.Effect().InertiaFieldTexture(), "rg0", -0.01f, 0.01f);
  EXPECT_LT(MaxDifference(made, LowPass(phys, 2000.f / 2001.f)),
            2e-5f + 1e-3f * MaxDisplacement(phys));
  EXPECT_EQ(made.at(10, 10).a, 1.f);

  // 2000 x 2000 and an Inertia of 0 leave it alone, while the displacement moves on.
  const struct {
    const char* what;
    int w, h;
    float inertia;
  } cases[] = {{"exactly four million pixels", 2000, 2000, 1.f},
               {"Inertia 0", 2001, 2000, 0.f}};
  for (const auto& c : cases) {
    rig.SetParam("Inertia", c.inertia);
    body.Step();
    rig.FrameAtViewport(c.w, c.h);
    EXPECT_GT(MaxDifference(made, LowPass(body.Phys(), 2000.f / 2001.f)), 1e-5f)
        << c.what << ": the displacement has not moved, the test shows nothing";
    EXPECT_EQ(MaxDifference(FieldRig::Read(rig.Effect().InertiaFieldTexture()), made), 0.f)
        << c.what;
  }
}

TEST_F(BodyPhysics, SteadyFramesMakeNoGLObjects) {
  // Every field pass: stabiliser, reveal, mask, motion, physics and the low-pass.
  MovingBody body(200.f, 1.f, /*ownMotion=*/false);
  FieldRig& rig = body.rig;
  ASSERT_TRUE(rig.Ready());
  rig.SetParam("Motion_Mode", 1.f);
  auto frame = [&] {
    body.Step();
    rig.FrameAtViewport(2001, 2000);
  };
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_NE(rig.Effect().RevealFieldTexture(), 0u);
  const ffglex::GLCountSnapshot before = ffglex::SnapshotCounters();
  for (int i = 0; i < 4; ++i) frame();
  const ffglex::GLCountSnapshot after = ffglex::SnapshotCounters();
  EXPECT_EQ(after.framebuffersCreated, before.framebuffersCreated);
  EXPECT_EQ(after.texturesCreated, before.texturesCreated);
  EXPECT_EQ(after.programsLinked, before.programsLinked);
  EXPECT_EQ(after.uniformLookups, before.uniformLookups);
}

}  // namespace
}  // namespace fieldtest
