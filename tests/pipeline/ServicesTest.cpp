// Echo history, pre-pass and state passes seen from a test effect that writes what it sampled
// into a float host target (tests/pipeline/ServicesEffect.h).
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/Shader.h"
#include "tests/pipeline/ServicesEffect.h"
#include "tests/support/GLTest.h"

namespace {
using fxtest::GLTest;
using fxtest::HostTarget;
using fxtest::PluginRunner;
using fxtest::RGBA;
using fxtest::ServiceOptions;
using fxtest::ServicesEffect;
using fxtest::Texture;

constexpr double kStart = 100.0;

// One instance, its host target and a frame clock. The host time is told once before the first
// frame, so that the first frame already has a usable time.
class Rig {
 public:
  Rig(const ServiceOptions& o, int w, int h, ServicesEffect::View view)
      : run_(std::make_unique<ServicesEffect>(o)), target_(std::make_unique<HostTarget>(w, h, GL_RGBA32F)) {
    ok = run_.Instantiate(w, h) && run_.SetParam("View", static_cast<float>(view));
    run_.Plugin()->SetTime((kStart - 1.0 / 60.0) * 1000.0);
  }

  // A frame at host time t and bar phase whose input is flat with red = shade / 255.
  std::vector<RGBA> Frame(double t, int shade, float barPhase = 0.f) {
    Texture in = Texture::Solid(16, 16, {shade / 255.f, 0.f, 0.f, 1.f});
    const FFResult r = run_.Frame(in, *target_, t, barPhase);
    EXPECT_EQ(r, FF_SUCCESS);
    EXPECT_EQ(run_.LastStateReport(), "");
    return target_->Read();
  }
  // The output pixel at the centre of column i of four.
  RGBA Column(const std::vector<RGBA>& out, int i) const {
    const int x = target_->width * (2 * i + 1) / 8, y = target_->height / 2;
    return out[static_cast<size_t>(y * target_->width + x)];
  }
  RGBA Centre(const std::vector<RGBA>& out) const { return Column(out, 2); }
  // A new viewport, as a host sends it, and a target of that size.
  void Resize(int w, int h) {
    FFGLViewportStruct vp{0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    run_.Plugin()->Resize(vp);
    target_ = std::make_unique<HostTarget>(w, h, GL_RGBA32F);
  }
  bool SetParam(const char* name, float v) { return run_.SetParam(name, v); }
  void Reinstantiate(int w, int h) {
    run_.Deinstantiate();
    ok = run_.Instantiate(w, h);
  }
  ServicesEffect& Effect() { return *run_.As<ServicesEffect>(); }

  bool ok = false;

 private:
  PluginRunner run_;
  std::unique_ptr<HostTarget> target_;
};

int Shade(const RGBA& c) { return static_cast<int>(std::lround(c.r * 255.f)); }

ServiceOptions History(int count) {
  ServiceOptions o;
  o.historyCount = count;
  return o;
}

// Frame k of a 60 fps run shows shade 10 + k; returns, per frame, the shade of each echo.
std::vector<std::vector<int>> RunEchoes(Rig& rig, int frames, std::vector<std::vector<float>>* ages = nullptr) {
  std::vector<std::vector<int>> shades;
  for (int k = 0; k < frames; ++k) {
    const std::vector<RGBA> out = rig.Frame(kStart + k / 60.0, 10 + k);
    std::vector<int> s;
    std::vector<float> a;
    for (int i = 0; i < 4; ++i) {
      s.push_back(Shade(rig.Column(out, i)));
      a.push_back(rig.Column(out, i).g);
    }
    shades.push_back(s);
    if (ages) ages->push_back(a);
  }
  return shades;
}

// The frames at which echo 0 changed.
std::vector<int> CaptureFrames(const std::vector<std::vector<int>>& shades) {
  std::vector<int> at;
  for (size_t k = 0; k < shades.size(); ++k) {
    if (k == 0 || shades[k][0] != shades[k - 1][0]) at.push_back(static_cast<int>(k));
  }
  return at;
}

TEST_F(GLTest, EchoFirstCaptureFillsEveryFrameAndTheOlderSamplersRepeatTheOldest) {
  Rig rig(History(3), 64, 36, ServicesEffect::kEchoes);
  ASSERT_TRUE(rig.ok);
  const std::vector<RGBA> out = rig.Frame(kStart, 77);
  EXPECT_EQ(rig.Effect().EchoWidth(), 32);
  EXPECT_EQ(rig.Effect().EchoHeight(), 18);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("echo " + std::to_string(i));
    const RGBA c = rig.Column(out, i);
    EXPECT_EQ(Shade(c), 77);
    EXPECT_EQ(c.g, 0.f);   // age
    EXPECT_EQ(c.b, 3.f);   // echoCount
    EXPECT_EQ(c.a, 32.f);  // every sampler holds an echo frame
  }
}

TEST_F(GLTest, EchoRingAt60FramesPerSecondTakesANewFrameAboutEverySixthFrame) {
  Rig rig(History(3), 64, 36, ServicesEffect::kEchoes);
  ASSERT_TRUE(rig.ok);
  std::vector<std::vector<float>> ages;
  const auto shades = RunEchoes(rig, 26, &ages);
  const std::vector<int> at = CaptureFrames(shades);
  ASSERT_GE(at.size(), 4u);
  EXPECT_EQ(at[0], 0);
  for (size_t c = 1; c < at.size(); ++c) {
    const int gap = at[c] - at[c - 1];
    EXPECT_TRUE(gap == 6 || gap == 7) << "capture " << c << " after " << gap << " frames";
  }
  // From the third capture on: newest first, each echo the capture before, echo 3 repeating
  // echo 2; ages in seconds since each capture.
  for (size_t c = 2; c < at.size(); ++c) {
    for (int k = at[c]; k < (c + 1 < at.size() ? at[c + 1] : 26); ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      EXPECT_EQ(shades[k][0], 10 + at[c]);
      EXPECT_EQ(shades[k][1], 10 + at[c - 1]);
      EXPECT_EQ(shades[k][2], 10 + at[c - 2]);
      EXPECT_EQ(shades[k][3], shades[k][2]);
      EXPECT_NEAR(ages[k][0], (k - at[c]) / 60.0, 1e-3);
      EXPECT_NEAR(ages[k][1], (k - at[c - 1]) / 60.0, 1e-3);
      EXPECT_NEAR(ages[k][2], (k - at[c - 2]) / 60.0, 1e-3);
    }
  }
}

TEST_F(GLTest, EchoDelayParameterSetsTheIntervalFrom20Milliseconds) {
  struct Case {
    float delay;
    int minGap, maxGap;
  };
  // At 60 fps 0.02 s is passed after two frames, 0.05 s after three (four with rounding).
  const Case cases[] = {{0.01f, 2, 2}, {0.f, 2, 2}, {0.05f, 3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE("Delay " + std::to_string(c.delay));
    ServiceOptions o = History(2);
    o.delayParam = true;
    o.historyInterval = 1.f;  // the parameter wins over the effect's interval
    Rig rig(o, 32, 18, ServicesEffect::kEchoes);
    ASSERT_TRUE(rig.ok);
    ASSERT_TRUE(rig.SetParam("Delay", c.delay));
    const std::vector<int> at = CaptureFrames(RunEchoes(rig, 12));
    ASSERT_GE(at.size(), 3u);
    for (size_t i = 1; i < at.size(); ++i) {
      EXPECT_GE(at[i] - at[i - 1], c.minGap);
      EXPECT_LE(at[i] - at[i - 1], c.maxGap);
    }
  }
}

TEST_F(GLTest, EchoTimeJumpsRefillEveryFrame) {
  struct Case {
    const char* name;
    double jump;
    bool refill;
  };
  const Case cases[] = {{"backwards", -0.5, true}, {"forward 2 s", 2.0, true}, {"forward 1.4 s", 1.4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceOptions o = History(3);
    o.historyInterval = 0.03f;  // a capture every second frame
    Rig rig(o, 32, 18, ServicesEffect::kEchoes);
    ASSERT_TRUE(rig.ok);
    const auto before = RunEchoes(rig, 6).back();  // three different echoes by now
    ASSERT_NE(before[0], before[1]);
    ASSERT_NE(before[1], before[2]);
    const std::vector<RGBA> out = rig.Frame(kStart + 5 / 60.0 + c.jump, 200);
    const std::vector<int> want = c.refill ? std::vector<int>{200, 200, 200, 200}
                                           : std::vector<int>{200, before[0], before[1], before[1]};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(Shade(rig.Column(out, i)), want[static_cast<size_t>(i)]) << "echo " << i;
      if (c.refill) {
        EXPECT_EQ(rig.Column(out, i).g, 0.f) << "echo " << i;
      }
    }
  }
}

TEST_F(GLTest, PreTargetSizeFormatAndUniforms) {
  struct Case {
    const char* name;
    int w, h;
    float renderScale;  // Render_Scale option
    int fixedW, fixedH;
    int rw, rh, pw, ph;
    GLenum format;
  };
  const Case cases[] = {
      // 720 lines or fewer: the full render size, whatever the scale.
      {"64x36", 64, 36, 0.f, 0, 0, 64, 36, 64, 36, GL_RGBA16F},
      {"64x36 rendered at 50%", 64, 36, 3.f, 0, 0, 32, 18, 32, 18, GL_RGBA16F},
      {"fixed 40x20", 64, 36, 0.f, 40, 20, 64, 36, 40, 20, GL_RGBA32F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceOptions o;
    o.pre = true;
    o.preFixedW = c.fixedW;
    o.preFixedH = c.fixedH;
    Rig rig(o, c.w, c.h, ServicesEffect::kPre);
    ASSERT_TRUE(rig.ok);
    ASSERT_TRUE(rig.SetParam("Render_Scale", c.renderScale));
    const RGBA seen = rig.Centre(rig.Frame(kStart, 0));
    EXPECT_EQ(rig.Effect().PreWidth(), c.pw);
    EXPECT_EQ(rig.Effect().PreHeight(), c.ph);
    EXPECT_EQ(rig.Effect().PreFormat(), c.format);
    // What the pre program saw: resolution is the render size, preTexel its own size.
    EXPECT_EQ(std::lround(seen.r * 255.f), c.rw);
    EXPECT_EQ(std::lround(seen.g * 255.f), c.rh);
    EXPECT_EQ(std::lround(seen.b * 255.f), c.pw);
    EXPECT_EQ(std::lround(seen.a * 255.f), c.ph);
  }
}

TEST_F(GLTest, FullHdOutputSizesEchoesAtHalfAndThePreAt720Lines) {
  ServiceOptions o = History(3);
  o.pre = true;
  Rig rig(o, 1920, 1080, ServicesEffect::kEchoes);
  ASSERT_TRUE(rig.ok);
  const RGBA echo = rig.Centre(rig.Frame(kStart, 5));
  EXPECT_EQ(echo.a, 960.f);
  EXPECT_EQ(rig.Effect().EchoHeight(), 540);
  EXPECT_EQ(rig.Effect().PreWidth(), 1280);
  EXPECT_EQ(rig.Effect().PreHeight(), 720);
}

ServiceOptions StateOptions(int iterations) {
  ServiceOptions o;
  o.state = true;
  o.stateIterations = iterations;
  return o;
}

TEST_F(GLTest, StateIterationsEachReadThePreviousOutputInOrder) {
  ServiceOptions o = StateOptions(4);
  o.pre = true;
  Rig rig(o, 64, 36, ServicesEffect::kState);
  ASSERT_TRUE(rig.ok);
  RGBA s = rig.Centre(rig.Frame(kStart, 0));
  EXPECT_EQ(s.r, 4.f);   // four passes since the clear
  EXPECT_EQ(s.g, 27.f);  // ((0*4+0)*4+1)*4+2)*4+3: passes 0..3, each on the last one's output
  EXPECT_EQ(s.b, 64.f);  // the pre target was bound in the state passes
  EXPECT_NEAR(s.a, 1.0 / 60.0, 1e-6);
  EXPECT_EQ(rig.Effect().StateWidth(), 64);
  EXPECT_EQ(rig.Effect().StateHeight(), 36);
  s = rig.Centre(rig.Frame(kStart + 1 / 30.0, 0));
  EXPECT_EQ(s.r, 8.f);  // kept from the frame before
  EXPECT_NEAR(s.a, 1.0 / 30.0, 1e-4);
}

TEST_F(GLTest, StateIsKeptWithinASecondAndClearedOnAGapOrBackwards) {
  struct Case {
    const char* name;
    double gap;
    float passes, dt;
  };
  const Case cases[] = {
      {"next frame", 0.05, 4.f, 0.05f},
      {"slow frame", 0.9, 4.f, 1.f / 15.f},
      {"gap above a second", 1.5, 1.f, 1.f / 60.f},
      {"backwards", -0.2, 1.f, 1.f / 60.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(StateOptions(1), 32, 18, ServicesEffect::kState);
    ASSERT_TRUE(rig.ok);
    for (int k = 0; k < 3; ++k) rig.Frame(kStart + k / 60.0, 0);
    const RGBA s = rig.Centre(rig.Frame(kStart + 2 / 60.0 + c.gap, 0));
    EXPECT_EQ(s.r, c.passes);
    EXPECT_NEAR(s.a, c.dt, 1e-4);
  }
}

// The state passes draw for the host's picture: their `resolution` is the host viewport, also
// when the main pass renders smaller (the pre-pass sees the render size, checked above).
TEST_F(GLTest, StatePassResolutionIsTheHostViewportAtEveryRenderScale) {
  struct Case {
    const char* name;
    int w, h;
    float renderScale;  // Render_Scale option
  } cases[] = {{"64x36 full", 64, 36, 1.f}, {"64x36 at 50%", 64, 36, 3.f}, {"40x40 at 75%", 40, 40, 2.f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceOptions o = StateOptions(2);
    o.pre = true;
    o.stateScale = 0.5f;
    Rig rig(o, c.w, c.h, ServicesEffect::kClocks);
    ASSERT_TRUE(rig.ok);
    ASSERT_TRUE(rig.SetParam("Render_Scale", c.renderScale));
    const RGBA seen = rig.Centre(rig.Frame(kStart, 0));
    EXPECT_EQ(std::lround(seen.r * 255.f), c.w);
    EXPECT_EQ(std::lround(seen.g * 255.f), c.h);
    EXPECT_EQ(rig.Effect().StateWidth(), c.w / 2);
  }
}

// beatClock is bars elapsed plus the bar phase. The pre and state passes run before the main
// pass counts a new bar: in the frame where the phase wraps they still see the old count (the
// main pass sees the new one, MainPassTest), from the next frame on the new one.
TEST_F(GLTest, PreAndStatePassesSeeTheBarClockBeforeTheMainPassCountsTheBar) {
  ServiceOptions o = StateOptions(1);
  o.pre = true;
  Rig rig(o, 64, 36, ServicesEffect::kClocks);
  ASSERT_TRUE(rig.ok);
  ASSERT_TRUE(rig.SetParam("Render_Scale", 1.f));
  // The bar phase sent before each frame, and the clock the frame's pre and state passes see.
  const struct {
    float phase, seen;
  } steps[] = {{0.25f, 0.25f}, {0.5f, 0.5f},   {0.875f, 0.875f}, {0.125f, 0.125f},  // wraps
               {0.375f, 1.375f}, {0.75f, 1.75f}, {0.0f, 1.0f},     {0.5f, 2.5f}};
  for (size_t k = 0; k < sizeof steps / sizeof steps[0]; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k) + ", phase " + std::to_string(steps[k].phase));
    const RGBA seen = rig.Centre(rig.Frame(kStart + k / 60.0, 0, steps[k].phase));
    EXPECT_NEAR(seen.b, steps[k].seen, 2e-3) << "state pass";
    EXPECT_NEAR(seen.a, steps[k].seen, 2e-3) << "pre-pass";
  }
}

// All three services with a viewport change in the middle: every frame leaves the host's
// state clean, the echoes are refilled and the state cleared at the new size.
TEST_F(GLTest, AllServicesStayCleanAcrossAResize) {
  ServiceOptions o = StateOptions(2);
  o.historyCount = 4;
  o.pre = true;
  o.stateScale = 0.5f;
  Rig rig(o, 64, 36, ServicesEffect::kState);
  ASSERT_TRUE(rig.ok);
  for (int k = 0; k < 5; ++k) rig.Frame(kStart + k / 60.0, k);
  EXPECT_EQ(rig.Centre(rig.Frame(kStart + 5 / 60.0, 10)).r, 12.f);

  rig.Resize(40, 40);
  const RGBA state = rig.Centre(rig.Frame(kStart + 11 / 60.0, 11));
  EXPECT_EQ(state.r, 2.f);  // cleared, then this frame's two passes
  EXPECT_EQ(rig.Effect().StateWidth(), 20);
  EXPECT_EQ(rig.Effect().PreWidth(), 40);
  EXPECT_EQ(rig.Effect().EchoWidth(), 20);
  ASSERT_TRUE(rig.SetParam("View", ServicesEffect::kEchoes));
  const std::vector<RGBA> echoes = rig.Frame(kStart + 12 / 60.0, 12);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Shade(rig.Column(echoes, i)), 11) << "echo " << i;

  // A clean-up forgets the ring and the state: the next instantiation starts afresh.
  rig.Reinstantiate(40, 40);
  ASSERT_TRUE(rig.ok);
  EXPECT_EQ(rig.Effect().EchoWidth(), 0);
  EXPECT_EQ(rig.Effect().StateWidth(), 0);
  EXPECT_EQ(rig.Effect().PreWidth(), 0);
  const std::vector<RGBA> fresh = rig.Frame(kStart + 20 / 60.0, 20);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Shade(rig.Column(fresh, i)), 20) << "echo " << i;
  ASSERT_TRUE(rig.SetParam("View", ServicesEffect::kState));
  EXPECT_EQ(rig.Centre(rig.Frame(kStart + 21 / 60.0, 21)).r, 4.f);  // two frames of two passes
}

TEST_F(GLTest, InitialisationFailsWhenAServiceProgramDoesNotCompile) {
  struct NoPre : FXBase {
    NoPre() {
      EnablePre();
      SetupEffect("void main() { fragColor = vec4(0.0); }\n", false, 0, 2);
    }
  };
  struct NoState : FXBase {
    NoState() {
      EnableState();
      SetupEffect("void main() { fragColor = vec4(0.0); }\n", false, 0, 2);
    }
  };
  const size_t cached = ffglex::ProgramCacheSize();
  testing::internal::CaptureStdout();
  PluginRunner noPre(std::make_unique<NoPre>());
  EXPECT_FALSE(noPre.Instantiate(32, 18));
  PluginRunner noState(std::make_unique<NoState>());
  EXPECT_FALSE(noState.Instantiate(32, 18));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("no function with name 'fxPre'"), std::string::npos);
  EXPECT_NE(log.find("no function with name 'fxState'"), std::string::npos);
  EXPECT_EQ(ffglex::ProgramCacheSize(), cached);
  fxtest::TakeGLErrors();  // the compile messages, not errors of a frame
}

}  // namespace
