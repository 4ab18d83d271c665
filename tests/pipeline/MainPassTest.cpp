// The frame pipeline seen from an effect: hook order, what the main pass binds, where it draws,
// the scaled path, a frame without input, and the bar counter.
#include <memory>
#include <string>
#include <vector>

#include "tests/pipeline/ProbeEffect.h"
#include "tests/support/GLTest.h"

namespace {
using fxtest::GLTest;
using fxtest::HostTarget;
using fxtest::MainPassView;
using fxtest::PluginRunner;
using fxtest::ProbeEffect;
using fxtest::RGBA;
using fxtest::Texture;

// Option indices of the Render_Scale parameter, passed to SetParam as floats; at k50 a 64x48
// viewport renders at 32x24, and at kAuto a 1920x1080 viewport renders at full size.
enum RenderScale { kAuto = 0, kFull = 1, k75 = 2, k50 = 3 };

// EXPECT rather than ASSERT, so a failed Instantiate is reported but the runner is still returned
// and the calling test goes on with it.
std::unique_ptr<PluginRunner> MakeProbe(ProbeEffect::Kind kind, int w, int h) {
  auto run = std::make_unique<PluginRunner>(std::make_unique<ProbeEffect>(kind));
  EXPECT_TRUE(run->Instantiate(w, h));
  return run;
}

// Four flat quadrants: bottom-left red, bottom-right green, top-left blue, top-right white.
RGBA Quadrant(int x, int y, int w, int h) {
  // Halves by integer division and rows counted from the bottom, as GL reads them: in 64x48, (40,
  // 10) is right and not top, so it is green.
  const bool right = x >= w / 2, top = y >= h / 2;
  if (!top) return right ? RGBA{0.f, 1.f, 0.f, 1.f} : RGBA{1.f, 0.f, 0.f, 1.f};
  return right ? RGBA{1.f, 1.f, 1.f, 1.f} : RGBA{0.f, 0.f, 1.f, 1.f};
}
// Row-major with row 0 first, the same y * w + x order in which the host target is read back.
std::vector<RGBA> Quadrants(int w, int h) {
  std::vector<RGBA> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px.push_back(Quadrant(x, y, w, h));
  return px;
}

TEST_F(GLTest, HooksRunInOrderAroundTheMainDraw) {
  auto run = MakeProbe(ProbeEffect::kCellMarkerLike, 64, 36);
  auto& fx = *run->As<ProbeEffect>();
  auto input = Texture::Solid(64, 36, {0.3f, 0.3f, 0.3f, 1.f});
  HostTarget target(64, 36);
  // Times 0, 1/60 and 2/60; an empty LastStateReport is required after every frame.
  for (int f = 0; f < 3; ++f) {
    ASSERT_EQ(run->Frame(input, target, f / 60.0), FF_SUCCESS);
    EXPECT_EQ(run->LastStateReport(), "");
  }
  const std::vector<std::string> once = {"AfterFields", "BeforeMainDraw", "AfterMainDraw"};
  std::vector<std::string> want;
  // Nine entries: the three hooks once per frame, in that order.
  for (int f = 0; f < 3; ++f) want.insert(want.end(), once.begin(), once.end());
  EXPECT_EQ(fx.hooks, want);  // and no brand hooks: no effect here sets the brand flag
  // One MainPassView is captured on each BeforeMainDraw.
  ASSERT_EQ(fx.mainPass.size(), 3u);
  for (size_t f = 0; f < 3; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f + 1));
    // The fields put the host's framebuffer and viewport back before AfterFields.
    EXPECT_EQ(fx.afterFields[f].drawFbo, static_cast<GLint>(target.fbo));
    EXPECT_EQ(std::vector<GLint>(fx.afterFields[f].viewport, fx.afterFields[f].viewport + 4),
              (std::vector<GLint>{0, 0, 64, 36}));
    const MainPassView& v = fx.mainPass[f];
    // The first draw: the variant without the studio look (Studio 3D is 0) over the blocks
    // without an inertia shift.
    EXPECT_EQ(v.program, static_cast<GLint>(fx.MainVariantProgram(fxmain::kNoLook3D | fxmain::kNoTaps)));
    EXPECT_EQ(v.drawFbo, static_cast<GLint>(target.fbo));
    // The frame uniform counts from 1, so the first frame (f = 0) sees 1.
    EXPECT_EQ(v.frame, static_cast<GLint>(f + 1));
    // At auto scale the render is the full 64x36 viewport.
    EXPECT_EQ(v.resolution[0], 64.f);
    EXPECT_EQ(v.resolution[1], 36.f);
  }
}

TEST_F(GLTest, MainPassBindingsAndInertiaMode) {
  struct Case {
    const char* name;
    int w, h;
    float renderScale;
    float inertiaPre;
  };
  // Above 4,000,000 rendered pixels the inertia comes low-passed from its own field on unit 15.
  const Case cases[] = {
      {"1920x1080", 1920, 1080, kAuto, 0.f},
      {"1999x2000 full", 1999, 2000, kFull, 0.f},
      {"2001x2000 full", 2001, 2000, kFull, 1.f},
      {"2001x2000 at 50%", 2001, 2000, k50, 0.f},
  };
  // One 64x36 input serves every viewport size.
  auto input = Texture::Solid(64, 36, {0.3f, 0.3f, 0.3f, 1.f});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new runner per case, so fields made at one size do not carry into the next.
    auto run = MakeProbe(ProbeEffect::kCellMarkerLike, c.w, c.h);
    auto& fx = *run->As<ProbeEffect>();
    ASSERT_TRUE(run->SetParam("Render_Scale", c.renderScale));
    HostTarget target(c.w, c.h);
    ASSERT_EQ(run->Frame(input, target, 0.0), FF_SUCCESS);
    EXPECT_EQ(run->LastStateReport(), "");
    ASSERT_EQ(fx.mainPass.size(), 1u);
    const MainPassView& v = fx.mainPass[0];

    // All 16 units are compared, so a texture left on any unlisted unit also fails.
    std::vector<GLint> want(16, 0);
    want[0] = static_cast<GLint>(input.id);  // full frame and no reveal: no stabiliser
    want[1] = static_cast<GLint>(fx.MaskFieldTexture());
    want[3] = static_cast<GLint>(fx.MotionFieldTexture());
    want[5] = static_cast<GLint>(fx.PhysFieldTexture());
    // 2001 x 2000 is 4,002,000 pixels, just above the threshold, and 1999 x 2000 is 3,998,000,
    // just below it; at 50% the 2001 x 2000 render falls below it again and gets no inertia field.
    if (c.inertiaPre > 0.5f) want[15] = static_cast<GLint>(fx.InertiaFieldTexture());
    EXPECT_EQ(std::vector<GLint>(v.units, v.units + 16), want);
    // Keeps the comparison from passing only because a field getter and the bound unit were both
    // 0.
    for (int u : {1, 3, 5}) EXPECT_NE(want[u], 0) << "unit " << u << " has no field texture";
    EXPECT_EQ(v.inputSampler, 0);
    EXPECT_EQ(v.maskSampler, 1);
    EXPECT_EQ(v.motionSampler, 3);
    EXPECT_EQ(v.physSampler, 5);
    // An exact comparison works because the expected values are 0 and 1.
    EXPECT_EQ(v.inertiaPre, c.inertiaPre);
    EXPECT_EQ(fx.FieldHeight(), FXBase::FieldHeightFor(c.w, c.h));
  }
}

TEST_F(GLTest, FrameWithoutInputFailsAndDrawsNothing) {
  auto run = MakeProbe(ProbeEffect::kCellMarkerLike, 32, 32);
  auto& fx = *run->As<ProbeEffect>();
  HostTarget target(32, 32);
  // A distinct colour, so that any write by the failed frame shows in the read-back.
  target.Clear({0.1f, 0.7f, 0.2f, 1.f});
  const auto before = target.Read();
  EXPECT_EQ(run->FrameWithoutInput(target), FF_FAIL);
  EXPECT_EQ(run->LastStateReport(), "");
  EXPECT_TRUE(fx.hooks.empty());
  // FieldWidth stays 0 because no field set was built.
  EXPECT_EQ(fx.FieldWidth(), 0) << "a frame without input made the field set";
  const auto after = target.Read();
  for (size_t i = 0; i < after.size(); ++i) {
    ASSERT_EQ(after[i].g, before[i].g) << "pixel " << i;
    ASSERT_EQ(after[i].a, before[i].a) << "pixel " << i;
  }
  // The failed call still counted as a frame.
  auto input = Texture::Solid(32, 32, {0.3f, 0.3f, 0.3f, 1.f});
  ASSERT_EQ(run->Frame(input, target, 0.0), FF_SUCCESS);
  ASSERT_EQ(fx.mainPass.size(), 1u);
  // Counts as the second frame, because the failed call advanced the counter.
  EXPECT_EQ(fx.mainPass[0].frame, 2);
}

TEST_F(GLTest, ScaledRenderIsStretchedOverTheHostViewport) {
  const int w = 64, h = 48;
  auto run = MakeProbe(ProbeEffect::kPassThroughLike, w, h);
  auto& fx = *run->As<ProbeEffect>();
  ASSERT_TRUE(run->SetParam("Inertia", 0.f));
  // The picture sits in a larger texture whose rest is loud magenta.
  auto input = Texture::FromPixels(w, h, Quadrants(w, h), 80, 64);
  HostTarget target(w, h);

  struct Case {
    float renderScale;
    int renderW, renderH;
    int margin;  // pixels around the quadrant borders left to the filtering
  };
  // Scaled, then full, then scaled again, so switching between the paths in both directions is
  // checked on one instance.
  const Case cases[] = {{k50, 32, 24, 2}, {kAuto, 0, 0, 0}, {k50, 32, 24, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("render scale " + std::to_string(c.renderScale));
    ASSERT_TRUE(run->SetParam("Render_Scale", c.renderScale));
    // Transparent black, so that alpha near 1 proves that each pixel was written.
    target.Clear({0.f, 0.f, 0.f, 0.f});
    // Cleared per case, so index 0 is this frame's capture.
    fx.mainPass.clear();
    ASSERT_EQ(run->Frame(input, target, 0.0), FF_SUCCESS);
    EXPECT_EQ(run->LastStateReport(), "");
    ASSERT_EQ(fx.mainPass.size(), 1u);
    const MainPassView& v = fx.mainPass[0];
    if (c.renderW > 0) {
      EXPECT_EQ(fx.ScaledRenderWidth(), c.renderW);
      EXPECT_EQ(fx.ScaledRenderHeight(), c.renderH);
      EXPECT_FALSE(fx.ScaledTargetHandle().Empty());
      EXPECT_EQ(v.drawFbo, static_cast<GLint>(fx.ScaledTargetHandle().Framebuffer()));
      EXPECT_EQ(std::vector<GLint>(v.viewport, v.viewport + 4), (std::vector<GLint>{0, 0, c.renderW, c.renderH}));
      EXPECT_EQ(v.resolution[0], static_cast<float>(c.renderW));
      EXPECT_EQ(v.resolution[1], static_cast<float>(c.renderH));
    } else {
      EXPECT_EQ(v.drawFbo, static_cast<GLint>(target.fbo));
      EXPECT_EQ(std::vector<GLint>(v.viewport, v.viewport + 4), (std::vector<GLint>{0, 0, w, h}));
    }
    const auto out = target.Read();
    int checked = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const RGBA& p = out[static_cast<size_t>(y) * w + x];
        ASSERT_NEAR(p.a, 1.f, 0.01) << "pixel " << x << "," << y << " not written";
        // With margin 2 the columns 31 to 33 and the rows 23 to 25 are skipped, because the 32x24
        // render blurs at the quadrant borders when it is stretched; with margin 0 every pixel
        // must match.
        if (std::abs(x - w / 2) < c.margin || std::abs(y - h / 2) < c.margin) continue;
        const RGBA q = Quadrant(x, y, w, h);
        ASSERT_NEAR(p.r, q.r, 0.02) << "pixel " << x << "," << y;
        ASSERT_NEAR(p.g, q.g, 0.02) << "pixel " << x << "," << y;
        ASSERT_NEAR(p.b, q.b, 0.02) << "pixel " << x << "," << y;
        ++checked;
      }
    }
    // With margin 2, 61 x 45 = 2745 pixels are checked, more than 1536; with margin 0, all 3072
    // are.
    EXPECT_GT(checked, w * h / 2);
  }
}

TEST_F(GLTest, BeatClockCountsBarsFromThePhase) {
  struct Case {
    const char* name;
    std::vector<float> phases, beatClock;
  };
  const Case cases[] = {
      // A drop of more than half a bar is a new bar; a smaller one is not.
      {"wraps", {0.9f, 0.1f, 0.6f, 0.2f, 0.95f, 0.05f, 0.5f}, {0.9f, 1.1f, 1.6f, 1.2f, 1.95f, 2.05f, 2.5f}},
      {"no beat from the host", {0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}},
  };
  auto input = Texture::Solid(32, 32, {0.3f, 0.3f, 0.3f, 1.f});
  HostTarget target(32, 32);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new runner per case, so each case's bar count starts at zero.
    auto run = MakeProbe(ProbeEffect::kCellMarkerLike, 32, 32);
    auto& fx = *run->As<ProbeEffect>();
    for (size_t i = 0; i < c.phases.size(); ++i) {
      // Frame i runs at time i / 60 with phases[i] as its bar phase, and the main pass must see
      // the matching clock.
      ASSERT_EQ(run->Frame(input, target, static_cast<double>(i) / 60.0, c.phases[i]), FF_SUCCESS);
      ASSERT_EQ(fx.mainPass.size(), i + 1);
      EXPECT_NEAR(fx.mainPass[i].beatClock, c.beatClock[i], 1e-5) << "frame " << i;
    }
  }
}

}  // namespace
