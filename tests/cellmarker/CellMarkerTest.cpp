// CellMarker rendered in-process on small synthetic scenes and checked against what the picture
// must show: a muted scene everywhere, boxes only on cells that move, their borders, lines and
// fills, the layout steps, and valid premultiplied output.
//
// Motion in these scenes is flicker: a region alternates between two pictures every frame, so
// the motion field is high inside it at every frame and exactly 0 elsewhere. With Motion_Decay 0
// there is no trail, and with Inertia 0 every pixel stays at its own place, so which cells hold
// boxes follows from the scene alone. Regions and cell sizes keep the cell centres away from the
// region edges; a centre near one is left out of the comparison.
#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "effects/CellMarker.h"
#include "effects/CellMarkerShader.h"
#include "tests/cellmarker/CellMarkerReference.h"
#include "tests/cellmarker/DemoClock.h"
#include "tests/support/GLTest.h"

namespace {

using cmref::Motion;
using cmref::Picture;
using cmref::PixelKind;
using cmref::Settings;
using fxtest::RGBA;

// 192 x 144 output; 18-pixel cells unless a case says otherwise.
constexpr int kW = 192;
constexpr int kH = 144;
constexpr float kCell = 0.125f;
constexpr double kFrameStep = 1.0 / 60.0;

struct Colour {
  uint8_t r, g, b, a;
};

// A rectangle of the picture that flickers between two colours, and the motion history that
// flicker gives (1 for a strong change, less for a weak one).
struct Region {
  int x0, y0, x1, y1;  // pixels [x0, x1) x [y0, y1), rows from the bottom
  Colour even, odd;
  float level;
};

constexpr Colour kWarm{230, 153, 77, 255};  // luma 0.655
constexpr Colour kCool{51, 77, 153, 255};   // luma 0.304: a strong change from kWarm
constexpr Colour kGrey128{128, 128, 128, 255};
constexpr Colour kGrey159{159, 159, 159, 255};  // 0.12 above kGrey128: history about 0.51
constexpr Colour kClear{0, 0, 0, 0};

struct Scene {
  int w = kW, h = kH;
  bool transparentBackground = false;
  std::vector<Region> regions;

  // Frame n: the still background with every region in its phase n.
  Picture Frame(int n) const {
    Picture p;
    p.width = w;
    p.height = h;
    p.rgba.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        Colour c = transparentBackground ? kClear : Background(x, y);
        for (const Region& r : regions)
          if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) c = (n % 2 == 0) ? r.even : r.odd;
        uint8_t* o = p.At(x, y);
        o[0] = c.r;
        o[1] = c.g;
        o[2] = c.b;
        o[3] = c.a;
      }
    }
    return p;
  }

  // A still picture with colour in every channel, a half-transparent band on the left and a
  // transparent band at the bottom.
  Colour Background(int x, int y) const {
    const int a = y < h / 12 ? 0 : (x < w / 8 ? 128 : 255);
    auto pm = [a](int v) { return static_cast<uint8_t>((v * a + 127) / 255); };
    return {pm(40 + 150 * x / w), pm(60 + 120 * y / h + ((x / 6) % 2) * 30), pm(200 - (x + y) % 60),
            static_cast<uint8_t>(a)};
  }

  // Motion history at the centre of a cell, against Threshold. The shader reads the field at
  // the centre clamped into the picture.
  Motion CellMotion(int ix, int iy, const Settings& s) const {
    constexpr float kMargin = 2.f;  // pixels: the field's texels are 0.4 px here, filtering is linear
    const float cx = std::min(std::max((ix + 0.5f) * s.cell * h, 0.f), static_cast<float>(w));
    const float cy = std::min(std::max((iy + 0.5f) * s.cell * h, 0.f), static_cast<float>(h));
    for (const Region& r : regions) {
      // A side on the picture's edge is no edge of the motion: clamped reads stay inside.
      float inside = 1e9f;
      if (r.x0 > 0) inside = std::min(inside, cx - r.x0);
      if (r.x1 < w) inside = std::min(inside, r.x1 - cx);
      if (r.y0 > 0) inside = std::min(inside, cy - r.y0);
      if (r.y1 < h) inside = std::min(inside, r.y1 - cy);
      if (inside > -kMargin && inside < kMargin) return Motion::Unsure;
      if (inside < 0.f) continue;
      if (r.level >= s.threshold + 0.05f) return Motion::Moving;
      if (r.level <= s.threshold - 0.05f) return Motion::Still;
      return Motion::Unsure;
    }
    return Motion::Still;  // no change at all: the history is exactly 0
  }

  cmref::MovingFn MovingFor(const Settings& s) const {
    return [this, s](int ix, int iy) { return CellMotion(ix, iy, s); };
  }
};

// A strong region reaching the right and top edges (boxes there are cut by the picture's edge)
// and a weak one in the bottom-left corner.
Scene EdgeScene() {
  Scene sc;
  sc.regions.push_back({36, 54, kW, kH, kWarm, kCool, 1.f});
  sc.regions.push_back({0, 0, 54, 36, kGrey128, kGrey159, 0.51f});
  return sc;
}

std::vector<RGBA> ToFloat(const Picture& p) {
  std::vector<RGBA> out(p.rgba.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t* c = &p.rgba[4 * i];
    out[i] = {c[0] / 255.f, c[1] / 255.f, c[2] / 255.f, c[3] / 255.f};
  }
  return out;
}

int Steps(float v) { return static_cast<int>(std::lround(v * 255.f)); }

// Default settings on kCell cells, with the changes a test makes.
template <class Change>
Settings Tuned(Change change) {
  Settings s;
  s.cell = kCell;
  change(s);
  return s;
}

// Pixels whose colour differs by at least one 8-bit step.
int DifferingPixels(const std::vector<RGBA>& x, const std::vector<RGBA>& y) {
  int d = 0;
  for (size_t i = 0; i < x.size(); ++i)
    d += Steps(x[i].r) != Steps(y[i].r) || Steps(x[i].g) != Steps(y[i].g) || Steps(x[i].b) != Steps(y[i].b) ||
         Steps(x[i].a) != Steps(y[i].a);
  return d;
}

// With Glitch 1 a glitch fill shows one of four palette colours, scaled by 0.5 to 1.2 and
// clamped.
bool IsPaletteColour(const RGBA& c) {
  const float palette[4][3] = {{1.f, 0.25f, 0.8f}, {0.35f, 1.f, 0.4f}, {0.3f, 0.6f, 1.f}, {1.f, 0.95f, 0.3f}};
  for (const auto& p : palette) {
    for (int i = 0; i <= 700; ++i) {
      const float k = 0.5f + i * 0.001f;
      if (std::fabs(c.r - std::min(p[0] * k, 1.f)) < 0.01f && std::fabs(c.g - std::min(p[1] * k, 1.f)) < 0.01f &&
          std::fabs(c.b - std::min(p[2] * k, 1.f)) < 0.01f)
        return true;
    }
  }
  return false;
}

bool IsWhite(const RGBA& c) { return c.r >= 0.99f && c.g >= 0.99f && c.b >= 0.99f && c.a >= 0.99f; }

// Every pixel the model is sure of matches within tolerance (8-bit steps); on failure, the
// first mismatching pixel with both values and the number of mismatches.
::testing::AssertionResult MatchesModel(const std::vector<RGBA>& got,
                                        const std::vector<cmref::Expected>& want, int w,
                                        int tolerance = 2) {
  int bad = 0, compared = 0;
  std::ostringstream first;
  for (size_t i = 0; i < got.size(); ++i) {
    if (want[i].kind != PixelKind::Exact) continue;
    ++compared;
    const float g[4] = {got[i].r, got[i].g, got[i].b, got[i].a};
    for (int c = 0; c < 4; ++c) {
      if (std::abs(Steps(g[c]) - Steps(want[i].rgba[c])) > tolerance) {
        if (bad == 0) {
          first << "first at (" << i % w << ", " << i / w << ") channel " << c << ": got "
                << Steps(g[c]) << ", expected " << Steps(want[i].rgba[c]) << " (";
          for (int k = 0; k < 4; ++k) first << (k ? " " : "") << Steps(g[k]);
          first << " vs";
          for (int k = 0; k < 4; ++k) first << " " << Steps(want[i].rgba[k]);
          first << ")";
        }
        ++bad;
        break;
      }
    }
  }
  // The scenes are built so that most of the picture is decided; guard against a model that
  // gives up everywhere.
  if (compared < static_cast<int>(got.size()) / 2)
    return ::testing::AssertionFailure() << "only " << compared << " of " << got.size() << " pixels compared";
  if (bad == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << bad << " of " << compared << " pixels differ; " << first.str();
}

class CellMarkerTest : public fxtest::GLTest {
 protected:
  void SetUp() override {
    UseDemoClock();
    GLTest::SetUp();
  }

  void TearDown() override {
    Stop();
    GLTest::TearDown();
  }

  void Stop() {
    run_.reset();
    target_.reset();
    input_.Release();
  }

  // A new instance with fresh analysis fields, at w x h.
  void Start(const Settings& s, int w = kW, int h = kH) {
    Stop();
    run_ = std::make_unique<fxtest::PluginRunner>(std::make_unique<XEMA_CellMarker>());
    ASSERT_TRUE(run_->Instantiate(w, h));
    target_ = std::make_unique<fxtest::HostTarget>(w, h);
    input_ = fxtest::Texture::FromPixels(w, h, std::vector<RGBA>(static_cast<size_t>(w) * h));
    frame_ = 0;
    ASSERT_TRUE(run_->SetParam("Inertia", 0.f));
    ASSERT_TRUE(run_->SetParam("Motion_Decay", 0.f));
    Apply(s);
  }

  void Apply(const Settings& s) {
    settings_ = s;
    const struct {
      const char* name;
      float value;
    } values[] = {{"Desat", s.desat},   {"Cell", s.cell},     {"Threshold", s.threshold},
                  {"Amount", s.amount}, {"Fill", s.fill},     {"Glitch", s.glitch},
                  {"Lines", s.lines},   {"Mono", s.mono},     {"Rate", s.rate},
                  {"Mix", s.mix}};
    for (const auto& v : values) ASSERT_TRUE(run_->SetParam(v.name, v.value)) << v.name;
  }

  // The next frame of the scene (its regions flicker one phase per frame) at host time t
  // (seconds). Every frame must succeed, leave the host's GL state as it was, and give a valid
  // premultiplied picture.
  std::vector<RGBA> Step(const Scene& sc, double t) {
    input_pic_ = sc.Frame(frame_++);
    time_ = t;
    input_.Upload(ToFloat(input_pic_));
    EXPECT_EQ(run_->Frame(input_, *target_, t), FF_SUCCESS);
    EXPECT_EQ(run_->LastStateReport(), "");
    std::vector<RGBA> out = target_->Read();
    for (size_t i = 0; i < out.size(); ++i) {
      const RGBA& c = out[i];
      if (c.r > c.a || c.g > c.a || c.b > c.a) {
        ADD_FAILURE() << "not premultiplied at (" << i % sc.w << ", " << i / sc.w << "): " << Steps(c.r)
                      << " " << Steps(c.g) << " " << Steps(c.b) << " " << Steps(c.a);
        break;
      }
    }
    return out;
  }

  // The motion pass compares from its third frame on: four frames, one every 1/60 s from t0,
  // leave the field showing exactly the scene's flicker.
  std::vector<RGBA> Settle(const Scene& sc, double t0) {
    std::vector<RGBA> out;
    for (int i = 0; i < 4; ++i) out = Step(sc, t0 + i * kFrameStep);
    return out;
  }

  // The model's picture for the last frame.
  std::vector<cmref::Expected> Model(const Scene& sc) const {
    const float tk = cmref::LayoutStep(static_cast<float>(time_), settings_.rate);
    return cmref::Render(input_pic_, settings_, tk, sc.MovingFor(settings_));
  }
  float LayoutStep() const { return cmref::LayoutStep(static_cast<float>(time_), settings_.rate); }

  std::unique_ptr<fxtest::PluginRunner> run_;
  std::unique_ptr<fxtest::HostTarget> target_;
  fxtest::Texture input_;
  Settings settings_;
  int frame_ = 0;
  double time_ = 0.0;
  Picture input_pic_;
};

// The framework renames the first "void main()" and lets the boxes ride the body with its inertia
// displacement only while the text never mentions its own handling of the body's motion; a
// stray word in a comment would switch that off without any other sign.
TEST(CellMarkerText, OneEntryPointAndTheFrameworkInertia) {
  const std::string text = fx::kCellMarkerShader;
  const size_t entry = text.find("void main()");
  ASSERT_NE(entry, std::string::npos);
  EXPECT_EQ(text.find("void main()", entry + 1), std::string::npos);
  EXPECT_LT(text.find("// end XEMA helpers"), entry);

  const XEMA_CellMarker effect;  // no GL needed to construct
  EXPECT_TRUE(effect.GenericInertiaFlag());
  EXPECT_TRUE(effect.MotionFlag());
}

TEST_F(CellMarkerTest, StillPictureShowsTheMutedSceneBlendedByMix) {
  const struct {
    const char* name;
    float desat, mix;
  } cases[] = {
      {"defaults", 0.7f, 1.f},
      {"full desaturation: grey at 85 %", 1.f, 1.f},
      {"no desaturation: the input", 0.f, 1.f},
      {"half mix", 0.7f, 0.5f},
      {"mix 0: the input", 1.f, 0.f},
  };
  // The lowest Threshold: still no box without motion.
  Settings s = Tuned([](Settings& t) { t.threshold = 0.02f; t.amount = 1.f; });
  Start(s);
  const Scene still;
  Settle(still, 1.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.desat = c.desat;
    s.mix = c.mix;
    Apply(s);
    const std::vector<RGBA> out = Step(still, time_ + kFrameStep);
    EXPECT_TRUE(MatchesModel(out, Model(still), kW));

    // The same, stated directly for the special cases.
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const uint8_t* p = input_pic_.At(x, y);
        const RGBA& o = out[static_cast<size_t>(y) * kW + x];
        int want[4] = {p[0], p[1], p[2], p[3]};
        if (c.desat == 1.f && c.mix == 1.f) {
          const float grey = 0.85f * (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]);
          want[0] = want[1] = want[2] = static_cast<int>(std::lround(grey));
        } else if (c.mix != 0.f && c.desat != 0.f) {
          continue;
        }
        const int got[4] = {Steps(o.r), Steps(o.g), Steps(o.b), Steps(o.a)};
        for (int k = 0; k < 4; ++k)
          ASSERT_LE(std::abs(got[k] - want[k]), 2) << "at (" << x << ", " << y << ") channel " << k;
      }
    }
  }
}

TEST_F(CellMarkerTest, MixZeroShowsTheInputWhateverTheBoxes) {
  Start(Tuned([](Settings& s) { s.amount = 1.f; s.fill = 1.f; s.lines = 1.f; s.mix = 0.f; }));
  const Scene sc = EdgeScene();
  const std::vector<RGBA> out = Settle(sc, 1.0);
  const std::vector<RGBA> in = ToFloat(input_pic_);
  for (size_t i = 0; i < out.size(); ++i) {
    const float d = std::max({std::fabs(out[i].r - in[i].r), std::fabs(out[i].g - in[i].g),
                              std::fabs(out[i].b - in[i].b), std::fabs(out[i].a - in[i].a)});
    ASSERT_LE(d, 1.5f / 255.f) << "at (" << i % kW << ", " << i / kW << ")";
  }
}

// Boxes, lines and fills over moving cells, each case against the model of the picture.
TEST_F(CellMarkerTest, BoxesAppearOnMovingCellsOnly) {
  struct Case {
    const char* name;
    Settings s;
  };
  const Case cases[] = {
      {"every moving cell, borders only",
       Tuned([](Settings& s) { s.amount = 1.f; s.fill = 0.f; s.lines = 0.f; })},
      {"weak motion below Threshold",
       Tuned([](Settings& s) { s.amount = 1.f; s.fill = 0.f; s.lines = 0.f; s.threshold = 0.7f; })},
      {"Amount 0", Tuned([](Settings& s) { s.amount = 0.f; s.fill = 1.f; s.lines = 1.f; })},
      {"half the cells, full lines", Tuned([](Settings& s) { s.amount = 0.5f; s.fill = 0.f; s.lines = 1.f; })},
      {"defaults", Tuned([](Settings&) {})},
      {"plain fills over grey, half mix",
       Tuned([](Settings& s) { s.desat = 1.f; s.glitch = 0.f; s.fill = 0.6f; s.mix = 0.5f; s.amount = 1.f; })},
      {"smallest cells",
       Tuned([](Settings& s) { s.cell = 0.02f; s.amount = 1.f; s.fill = 1.f; s.lines = 1.f; })},
      {"largest cells", Tuned([](Settings& s) { s.cell = 0.2f; s.amount = 1.f; s.mono = 0.6f; s.lines = 1.f; })},
  };
  const Scene sc = EdgeScene();
  Start(cases[0].s);
  Settle(sc, 1.01);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Apply(c.s);
    const std::vector<RGBA> out = Step(sc, time_ + kFrameStep);
    EXPECT_TRUE(MatchesModel(out, Model(sc), kW));

    // Stated directly: with Amount 1 every moving cell shows its box (the middle of its left
    // edge is white, wherever the box lies in the picture); with Amount 0 nothing is white.
    if (c.s.amount == 0.f) {
      EXPECT_EQ(std::count_if(out.begin(), out.end(), IsWhite), 0);
    } else if (c.s.amount == 1.f && c.s.fill == 0.f && c.s.cell == kCell && c.s.mix == 1.f) {
      int moving = 0;
      for (int iy = 0; iy * kCell * kH < kH; ++iy) {
        for (int ix = 0; ix * kCell * kH < kW; ++ix) {
          const cmref::Box b = cmref::BoxAt(ix, iy, c.s, LayoutStep(), sc.MovingFor(c.s));
          if (!b.present || !b.sure) continue;
          const int x = static_cast<int>(std::floor(b.lo.x * kH));
          const int y = static_cast<int>(std::floor(0.5f * (b.lo.y + b.hi.y) * kH));
          if (x < 0 || x >= kW || y < 0 || y >= kH) continue;
          ++moving;
          EXPECT_TRUE(IsWhite(out[static_cast<size_t>(y) * kW + x])) << "no box for cell " << ix << ", " << iy;
        }
      }
      EXPECT_GT(moving, c.s.threshold > 0.5f ? 20 : 30);
    }
  }
}

// Fill kinds follow the box's first random value: grey below 0.7 Mono, glitch below 0.8,
// posterised above. Counted in the boxes of a fully moving picture over three layout steps, a
// little above each box's bottom border: the box of the cell above, drawn later, can reach down
// over a box's middle but never that low.
TEST_F(CellMarkerTest, FillKindsFollowTheDraw) {
  constexpr int w = 256, h = 192;
  Scene sc;
  sc.w = w;
  sc.h = h;
  sc.regions.push_back({0, 0, w, h, kWarm, kCool, 1.f});
  const struct {
    float mono;
    double grey, glitch, poster;  // expected shares
  } cases[] = {{0.f, 0.0, 0.8, 0.2}, {1.f, 0.7, 0.1, 0.2}};

  Settings s;
  s.cell = 0.1f;  // 19.2-pixel cells
  s.amount = 1.f;
  s.fill = 1.f;
  s.lines = 0.f;
  s.glitch = 1.f;
  s.rate = 1.f;
  Start(s, w, h);
  Settle(sc, 1.2);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Mono " << c.mono);
    s.mono = c.mono;
    Apply(s);
    int counted[3] = {0, 0, 0};  // grey, glitch, posterised
    int total = 0;
    for (double t : {1.5, 2.5, 3.5}) {
      const std::vector<RGBA> out = Step(sc, t);
      EXPECT_TRUE(MatchesModel(out, Model(sc), w));

      const uint8_t* src = input_pic_.At(0, 0);
      float poster[3];
      const float tint[3] = {1.3f, 0.8f, 1.4f};
      for (int k = 0; k < 3; ++k)
        poster[k] = std::min(std::floor(3.f * src[k] / 255.f + 0.5f) / 3.f * tint[k], 1.f);
      for (int iy = 0; iy * s.cell * h < h; ++iy) {
        for (int ix = 0; ix * s.cell * h < w; ++ix) {
          const cmref::Box b = cmref::BoxAt(ix, iy, s, LayoutStep(), sc.MovingFor(s));
          const int x = static_cast<int>(b.Centre().x * h);
          const int y = static_cast<int>(std::max(b.lo.y * h + 2.5f, 0.f));
          if (x >= w || y >= h || b.kind == cmref::FillKind::Unsure) continue;
          const RGBA& o = out[static_cast<size_t>(y) * w + x];
          const bool grey = std::fabs(o.r - o.g) < 0.02f && std::fabs(o.g - o.b) < 0.02f;
          const bool post = std::fabs(o.r - poster[0]) < 0.02f && std::fabs(o.g - poster[1]) < 0.02f &&
                            std::fabs(o.b - poster[2]) < 0.02f;
          const int seen = grey ? 0 : (post ? 2 : 1);
          const int drawn = b.kind == cmref::FillKind::Grey ? 0 : (b.kind == cmref::FillKind::Glitch ? 1 : 2);
          EXPECT_EQ(seen, drawn) << "cell " << ix << ", " << iy << " h.x " << b.h.x << " colour " << Steps(o.r)
                                 << " " << Steps(o.g) << " " << Steps(o.b);
          if (seen == 1) {
            EXPECT_TRUE(IsPaletteColour(o)) << "glitch fill of cell " << ix << ", " << iy;
          }
          ++counted[seen];
          ++total;
        }
      }
    }
    ASSERT_GT(total, 300);
    // Three standard deviations of a share over this many boxes.
    const double shares[3] = {c.grey, c.glitch, c.poster};
    for (int k = 0; k < 3; ++k) {
      const double sd = std::sqrt(shares[k] * (1.0 - shares[k]) / total);
      EXPECT_NEAR(static_cast<double>(counted[k]) / total, shares[k], 3.0 * sd + 1e-9) << "kind " << k;
    }
  }
}

// Rate 0: the layout never changes, while boxes still come and go with the motion.
TEST_F(CellMarkerTest, RateZeroFreezesTheLayoutButNotThePresence) {
  Start(Tuned([](Settings& s) { s.rate = 0.f; }));
  Scene a;
  a.regions.push_back({36, 36, 144, 126, kWarm, kCool, 1.f});
  Scene b;
  b.regions.push_back({90, 0, kW, 90, kWarm, kCool, 1.f});

  const std::vector<RGBA> early = Settle(a, 1.0);
  EXPECT_TRUE(MatchesModel(early, Model(a), kW));
  Step(a, 4.0);
  const std::vector<RGBA> late = Step(a, 7.37);  // the same phase of the flicker as early
  EXPECT_EQ(DifferingPixels(early, late), 0) << "the layout moved six seconds later";

  // One frame for region a to come to rest, one with only b moving.
  Step(b, 9.0);
  const std::vector<RGBA> moved = Step(b, 9.0 + kFrameStep);
  EXPECT_TRUE(MatchesModel(moved, Model(b), kW));
}

// Rate 4: frames within one quarter second share their layout; the next step brings another.
TEST_F(CellMarkerTest, LayoutChangesAtTheRateStepsOnly) {
  Start(Tuned([](Settings& s) { s.rate = 4.f; }));
  const Scene sc = EdgeScene();
  // Host times 1.905 + n / 60: the step floor(4 t) is 7 up to n = 5, 8 for n = 6..20, 9 from 21.
  auto at = [](int n) { return 1.905 + n * kFrameStep; };
  const std::vector<RGBA> step7 = Settle(sc, at(0));
  EXPECT_EQ(LayoutStep(), 7.f);
  EXPECT_TRUE(MatchesModel(step7, Model(sc), kW));
  const std::vector<RGBA> first8 = Step(sc, at(8));
  Step(sc, at(13));
  const std::vector<RGBA> last8 = Step(sc, at(18));  // same flicker phase as first8
  Step(sc, at(20));
  const std::vector<RGBA> step9 = Step(sc, at(22));
  EXPECT_EQ(LayoutStep(), 9.f);
  EXPECT_TRUE(MatchesModel(step9, Model(sc), kW));

  EXPECT_EQ(DifferingPixels(first8, last8), 0);
  EXPECT_GT(DifferingPixels(last8, step9), 500);
}

// Over a transparent input, boxes and lines are opaque; the rest stays transparent.
TEST_F(CellMarkerTest, TransparentInputGetsOpaqueBoxesAndLines) {
  Start(Tuned([](Settings& s) { s.amount = 1.f; s.fill = 1.f; s.lines = 1.f; }));
  Scene sc;
  sc.transparentBackground = true;
  sc.regions.push_back({36, 36, 162, 108, kClear, kWarm, 1.f});
  Settle(sc, 1.0);
  const std::vector<RGBA> out = Step(sc, time_ + kFrameStep);  // an even frame: all transparent
  ASSERT_EQ(input_pic_.At(kW / 2, kH / 2)[3], 0);
  EXPECT_TRUE(MatchesModel(out, Model(sc), kW));
  int opaque = 0, partial = 0;
  for (const RGBA& c : out) {
    opaque += c.a >= 0.999f;
    partial += c.a > 0.f && c.a < 0.999f;
  }
  EXPECT_GT(opaque, 1000);
  EXPECT_GT(partial, 20);  // line edges
}

}  // namespace
