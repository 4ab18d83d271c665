// The debris composite on synthetic states: stage textures written directly, an atlas of known
// tiles, an effect picture, one draw, read back as floats. The tiled composite (what the frame
// uses) is checked against the plain one, which visits every piece at every pixel.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "debris/DebrisComposite.h"
#include "debris/DebrisMaterials.h"
#include "host/GLCounters.h"
#include "host/ScreenQuad.h"
#include "tests/debris/DebrisModel.h"
#include "tests/debris/ShadeModel.h"
#include "tests/support/GLTest.h"

namespace {

using debristest::H21;  // the hash the shaders use, in float as they compute it
using fxtest::RGBA;

enum Row { kFragment = 0, kSolid, kLeafPaper, kWater, kViscous, kGasFire, kLight, kSparks, kSandDust, kDigital };
const char* const kRowNames[] = {"Fragment", "Solid",  "LeafPaper", "Water",    "Viscous",
                                 "GasFire",  "Light", "Sparks",    "SandDust", "Digital"};

// One piece in the stage layout the simulation writes; life 1, still, flat, facing the camera.
struct Piece {
  float x = 0.5f, y = 0.5f, vx = 0.f, vy = 0.f;          // stage 0
  float life = 1.f, gravity = 0.f, angle = 0.f, spin = 0.f;  // stage 1
  float size = 0.05f, seed = 0.f, spawned = 0.f, lifeScale = 1.f;  // stage 2
  float z = 0.f, vz = 0.f, tilt = 0.f, tiltSpeed = 0.f;  // stage 3
};

bool Blinked(int piece, float ptime) { return H21(static_cast<float>(piece), std::floor(15.f * ptime)) < 0.18f; }

// A ptime at which piece i of a Digital material is drawn (not in its blink).
float ShownTime(int piece) {
  for (int k = 0;; ++k) {
    const float t = (k + 0.5f) / 15.f;
    if (!Blinked(piece, t)) return t;
  }
}

class DebrisCompositeTest : public fxtest::GLTest {
 protected:
  static void SetUpTestSuite() {
    if (!fxtest::EnsureContext()) return;
    quad_ = new ffglex::FFGLScreenQuad;
    composite_ = new fx::DebrisComposite;
    ready_ = quad_->Initialise() && composite_->Compile() && composite_->CompileReference();
  }
  static void TearDownTestSuite() {
    if (composite_) composite_->Release();
    if (quad_) quad_->Release();
    delete composite_;
    delete quad_;
    composite_ = nullptr;
    quad_ = nullptr;
  }

  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(ready_) << "composite programs did not compile";
    glGenTextures(4, stages_);
    for (GLuint t : stages_) {
      glBindTexture(GL_TEXTURE_2D, t);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 96, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    SetPieces({});
    SetAtlas([](int, float, float) { return RGBA{1.f, 0.f, 0.f, 1.f}; });
  }
  void TearDown() override {
    if (stages_[0]) glDeleteTextures(4, stages_);
    atlas_.Release();
    effect_.Release();
    GLTest::TearDown();
  }

  // Pieces 0..n-1 as given, the rest dead.
  void SetPieces(const std::vector<Piece>& pieces) {
    std::vector<float> s[4];
    for (auto& v : s) v.assign(96 * 4, 0.f);
    for (size_t i = 0; i < pieces.size() && i < 96; ++i) {
      const Piece& p = pieces[i];
      const float rows[4][4] = {{p.x, p.y, p.vx, p.vy},
                                {p.life, p.gravity, p.angle, p.spin},
                                {p.size, p.seed, p.spawned, p.lifeScale},
                                {p.z, p.vz, p.tilt, p.tiltSpeed}};
      for (int k = 0; k < 4; ++k) std::copy(rows[k], rows[k] + 4, s[k].begin() + 4 * i);
    }
    for (int k = 0; k < 4; ++k) {
      glBindTexture(GL_TEXTURE_2D, stages_[k]);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 96, 1, GL_RGBA, GL_FLOAT, s[k].data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  // colour(piece, u, v) with u, v 0..1 inside the piece's tile.
  template <class F>
  void SetAtlas(F colour) {
    std::vector<RGBA> px(384 * 256);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 384; ++x)
        px[y * 384 + x] = colour((y / 32) * 12 + x / 32, (x % 32 + 0.5f) / 32.f, (y % 32 + 0.5f) / 32.f);
    atlas_ = fxtest::Texture::FromPixels(384, 256, px);
  }

  template <class F>
  void SetEffect(int w, int h, F colour) {
    std::vector<RGBA> px(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px[y * w + x] = colour((x + 0.5f) / w, (y + 0.5f) / h);
    effect_ = fxtest::Texture::FromPixels(w, h, px);
  }

  fx::DebrisCompositeInputs Inputs(int row, float ptime = 0.25f, float aspect = 0.f) const {
    fx::DebrisCompositeInputs in;
    in.fxTex = effect_.id;
    in.fxWidth = effect_.width;
    in.fxHeight = effect_.height;
    in.atlasTex = atlas_.id;
    for (int k = 0; k < 4; ++k) in.stageTex[k] = stages_[k];
    in.lastDt = 1.f / 60.f;
    in.aspect = aspect > 0.f ? aspect : static_cast<float>(effect_.width) / effect_.height;
    in.ptime = ptime;
    in.material = &fx::kDebrisMaterials[row];
    return in;
  }

  // Draws into a float target of w x h (plus a border when offset, to move the host viewport).
  std::vector<RGBA> Render(const fx::DebrisCompositeInputs& in, int w, int h, bool reference = false,
                           int offset = 0) {
    fxtest::HostTarget target(w + 2 * offset, h + 2 * offset, GL_RGBA32F);
    target.Clear(RGBA{0.25f, 0.5f, 0.75f, 1.f});
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    const GLint vp[4] = {offset, offset, w, h};
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    if (reference)
      composite_->DrawReference(*quad_, in);
    else
      composite_->Draw(*quad_, in);
    const std::string leftBehind = fxtest::CheckDefaultState(target.fbo, vp);
    EXPECT_EQ(leftBehind, "");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    std::vector<RGBA> all = target.Read();
    std::vector<RGBA> out(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out[y * w + x] = all[(y + offset) * target.width + x + offset];
    return out;
  }

  static RGBA At(const std::vector<RGBA>& img, int w, float u, float v, int h) {
    const int x = std::clamp(static_cast<int>(u * w), 0, w - 1);
    const int y = std::clamp(static_cast<int>(v * h), 0, h - 1);
    return img[y * w + x];
  }

  static inline ffglex::FFGLScreenQuad* quad_ = nullptr;
  static inline fx::DebrisComposite* composite_ = nullptr;
  static inline bool ready_ = false;
  GLuint stages_[4] = {0, 0, 0, 0};
  fxtest::Texture atlas_, effect_;
};

// Largest channel difference between two pictures, with where it is.
std::string MaxDiff(const std::vector<RGBA>& a, const std::vector<RGBA>& b, int w, float* worst) {
  *worst = 0.f;
  size_t at = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const float d = std::max({std::fabs(a[i].r - b[i].r), std::fabs(a[i].g - b[i].g),
                              std::fabs(a[i].b - b[i].b), std::fabs(a[i].a - b[i].a)});
    if (d > *worst) {
      *worst = d;
      at = i;
    }
  }
  if (a.empty()) return "";
  const RGBA& p = a[at];
  const RGBA& q = b[at];
  return "at (" + std::to_string(at % w) + ", " + std::to_string(at / w) + "): " + std::to_string(p.r) + " " +
         std::to_string(p.g) + " " + std::to_string(p.b) + " " + std::to_string(p.a) + " vs " +
         std::to_string(q.r) + " " + std::to_string(q.g) + " " + std::to_string(q.b) + " " + std::to_string(q.a);
}

// The first pixel that is not a valid premultiplied colour, or "".
std::string InvalidPremultiplied(const std::vector<RGBA>& img, int w) {
  for (size_t i = 0; i < img.size(); ++i) {
    const RGBA& p = img[i];
    const bool ok = p.a >= 0.f && p.a <= 1.f && p.r >= 0.f && p.g >= 0.f && p.b >= 0.f && p.r <= p.a &&
                    p.g <= p.a && p.b <= p.a;
    if (!ok)
      return "(" + std::to_string(i % w) + ", " + std::to_string(i / w) + ") = " + std::to_string(p.r) + " " +
             std::to_string(p.g) + " " + std::to_string(p.b) + " " + std::to_string(p.a);
  }
  return "";
}

TEST_F(DebrisCompositeTest, WithoutLivingPiecesTheOutputIsTheEffectPictureMadeValid) {
  // Stripes of colours, some not valid premultiplied (colour above alpha), some transparent.
  const RGBA stripes[4] = {{0.2f, 0.4f, 0.6f, 1.f}, {0.9f, 0.5f, 0.1f, 0.5f}, {0.f, 0.f, 0.f, 0.f},
                           {0.3f, 0.3f, 0.3f, 0.3f}};
  SetEffect(96, 64, [&](float u, float) { return stripes[static_cast<int>(u * 4)]; });
  // Dead pieces everywhere, some lying on the floor: no piece and no shadow may show.
  std::vector<Piece> dead;
  for (int i = 0; i < 96; ++i) {
    Piece p;
    p.x = (i % 12 + 0.5f) / 12.f;
    p.y = i < 24 ? 0.04f : (i / 12 + 0.5f) / 8.f;
    p.life = i % 2 ? 0.f : -0.3f;
    p.size = 0.08f;
    dead.push_back(p);
  }
  SetPieces(dead);
  const int w = 96, h = 64;
  for (bool reference : {false, true}) {
    const std::vector<RGBA> out = Render(Inputs(kFragment), w, h, reference);
    for (int y = 0; y < h; y += 3)
      for (int x = 0; x < w; ++x) {
        RGBA e = stripes[x * 4 / w];
        e.r = std::min(e.r, e.a);
        e.g = std::min(e.g, e.a);
        e.b = std::min(e.b, e.a);
        const RGBA& o = out[y * w + x];
        ASSERT_NEAR(o.r, e.r, 1.f / 255) << x << "," << y << (reference ? " plain" : " tiled");
        ASSERT_NEAR(o.g, e.g, 1.f / 255) << x << "," << y;
        ASSERT_NEAR(o.b, e.b, 1.f / 255) << x << "," << y;
        ASSERT_NEAR(o.a, e.a, 1.f / 255) << x << "," << y;
      }
  }
}

// A body (opaque grey) on the left half, nothing on the right. Pieces in front of the body cover
// it; pieces behind show only where the body is not.
TEST_F(DebrisCompositeTest, PiecesInFrontCoverTheBodyPiecesBehindAreHiddenByIt) {
  const int w = 160, h = 100;
  const RGBA grey{0.5f, 0.5f, 0.5f, 1.f};
  SetEffect(w, h, [&](float u, float) { return u < 0.5f ? grey : RGBA{0.f, 0.f, 0.f, 0.f}; });
  struct Case {
    float z;
    float u;  // where the piece's centre lands on screen
    bool shown;
  };
  const Case cases[] = {{-0.5f, 0.25f, true},   {-0.06f, 0.25f, true}, {-0.04f, 0.25f, false},
                        {0.f, 0.25f, false},    {1.5f, 0.25f, false},  {0.f, 0.75f, true},
                        {1.5f, 0.75f, true},    {-0.5f, 0.75f, true}};
  const float aspect = static_cast<float>(w) / h;
  for (int row : {kFragment, kSolid, kLeafPaper, kWater, kSandDust, kDigital}) {
    for (const Case& c : cases) {
      Piece p;
      p.z = c.z;
      p.size = 0.08f;
      // Put the screen centre at (c.u, 0.5) whatever the perspective.
      const float persp = 2.f / std::max(2.f + c.z, 0.35f);
      p.x = 0.5f + (c.u - 0.5f) / persp;
      p.y = 0.5f;
      SetPieces({p});
      const auto in = Inputs(row, ShownTime(0), aspect);
      const std::vector<RGBA> out = Render(in, w, h);
      const RGBA o = At(out, w, c.u, 0.5f, h);
      const RGBA e = c.u < 0.5f ? grey : RGBA{0.f, 0.f, 0.f, 0.f};
      const float diff = std::max({std::fabs(o.r - e.r), std::fabs(o.g - e.g), std::fabs(o.b - e.b),
                                   std::fabs(o.a - e.a)});
      const std::string what = std::string(kRowNames[row]) + " z=" + std::to_string(c.z) +
                               " u=" + std::to_string(c.u) + ": " + std::to_string(o.r) + " " +
                               std::to_string(o.g) + " " + std::to_string(o.b) + " " + std::to_string(o.a);
      if (c.shown) {
        EXPECT_GT(diff, 0.2f) << what;
        EXPECT_GT(o.a, 0.5f) << what;
      } else {
        EXPECT_LT(diff, 1.f / 255) << what;
      }
    }
  }
}

// Chips, polygons, leaves and pixels take their opacity from the picture they were cut from.
TEST_F(DebrisCompositeTest, CutShapesAreTransparentWhereTheirTileIs) {
  const int w = 120, h = 80;
  const RGBA grey{0.5f, 0.5f, 0.5f, 1.f};
  SetEffect(w, h, [&](float, float) { return grey; });
  // Piece 0's tile: opaque red on the left, transparent on the right.
  std::vector<Piece> pieces(2);
  for (int i = 0; i < 2; ++i) {
    pieces[i].x = i == 0 ? 0.3f : 0.7f;
    pieces[i].z = -0.5f;  // in front of the body: only the tile can make it transparent
    pieces[i].size = 0.08f;
    const float persp = 2.f / 1.5f;
    pieces[i].x = 0.5f + (pieces[i].x - 0.5f) / persp;
    pieces[i].y = 0.5f;
  }
  SetPieces(pieces);
  SetAtlas([](int piece, float, float) {
    return piece == 0 ? RGBA{1.f, 0.f, 0.f, 1.f} : RGBA{0.f, 0.f, 0.f, 0.f};
  });
  for (int row : {kFragment, kSolid, kLeafPaper, kDigital}) {
    float t = ShownTime(0);
    while (Blinked(1, t)) t += 1.f / 15;
    const std::vector<RGBA> out = Render(Inputs(row, t, static_cast<float>(w) / h), w, h);
    const RGBA opaque = At(out, w, 0.3f, 0.5f, h);
    const RGBA clear = At(out, w, 0.7f, 0.5f, h);
    EXPECT_GT(opaque.r - opaque.g, 0.2f) << kRowNames[row] << ": the opaque tile's piece must show";
    EXPECT_NEAR(clear.r, grey.r, 1.f / 255) << kRowNames[row];
    EXPECT_NEAR(clear.g, grey.g, 1.f / 255) << kRowNames[row];
    EXPECT_NEAR(clear.a, grey.a, 1.f / 255) << kRowNames[row];
  }
}

// Every 1/15 s about 18 % of the Digital pieces are hidden, chosen anew at each step: early in
// the debris clock and late, where the step count is in the ten thousands.
TEST_F(DebrisCompositeTest, DigitalPiecesBlink) {
  const int w = 384, h = 256;
  SetEffect(w, h, [](float, float) { return RGBA{0.f, 0.f, 0.f, 0.f}; });
  std::vector<Piece> grid(96);
  for (int i = 0; i < 96; ++i) {
    grid[i].x = (i % 12 + 0.5f) / 12.f;
    grid[i].y = (i / 12 + 0.5f) / 8.f;
    grid[i].size = 0.02f;
  }
  SetPieces(grid);
  for (float start : {3.f, 4000.f}) {
    SCOPED_TRACE("from " + std::to_string(start) + " s");
    int hiddenTotal = 0, steps = 0;
    std::vector<bool> previous;
    int changedSteps = 0;
    for (int k = 0; k < 8; ++k) {
      const float t = start + (k + 0.5f) / 15.f;
      const std::vector<RGBA> out = Render(Inputs(kDigital, t, 1.5f), w, h);
      std::vector<bool> hidden(96);
      for (int i = 0; i < 96; ++i) {
        hidden[i] = At(out, w, grid[i].x, grid[i].y, h).a < 0.5f;
        EXPECT_EQ(hidden[i], Blinked(i, t)) << "piece " << i << " at " << t << " s";
        hiddenTotal += hidden[i];
      }
      if (!previous.empty() && previous != hidden) ++changedSteps;
      previous = hidden;
      ++steps;
    }
    const float share = hiddenTotal / (96.f * steps);
    EXPECT_GT(share, 0.12f);
    EXPECT_LT(share, 0.25f);
    EXPECT_EQ(changedSteps, steps - 1);
  }
}

// Pieces lying near the floor cast a contact shadow into the bottom rows under them only.
TEST_F(DebrisCompositeTest, FloorShadowUnderLowPieces) {
  const int w = 200, h = 200;
  SetEffect(w, h, [](float, float) { return RGBA{0.f, 0.f, 0.f, 0.f}; });
  Piece p;
  p.x = 0.3f;
  p.y = 0.05f;
  p.size = 0.01f;
  Piece high = p;
  high.x = 0.7f;
  high.y = 0.5f;
  SetPieces({p, high});
  for (bool reference : {false, true}) {
    const std::vector<RGBA> out = Render(Inputs(kSandDust), w, h, reference);
    const RGBA under = At(out, w, 0.3f, 0.03f, h);
    // 0.5 exp(-12 (height - 0.03)) exp(-|(dx, 5 (v - 0.03))|^2 / (2 size^2)) at the pixel centre.
    const float v = (static_cast<int>(0.03f * h) + 0.5f) / h;
    const float sy = 5.f * (v - 0.03f);
    const float expected = 0.5f * std::exp(-12.f * 0.02f) * std::exp(-sy * sy / (2.f * 0.01f * 0.01f));
    EXPECT_NEAR(under.a, expected, 0.01f) << "shadow under the low piece";
    EXPECT_LT(under.r, 0.02f) << "a shadow is black";
    EXPECT_LT(At(out, w, 0.7f, 0.03f, h).a, 1e-3f) << "no shadow under the high piece";
    EXPECT_LT(At(out, w, 0.45f, 0.03f, h).a, 1e-3f) << "the shadow stays under its piece";
    EXPECT_LT(At(out, w, 0.3f, 0.085f, h).a, 1e-3f) << "only the bottom 8 % takes a shadow";
  }
}

// A grain at its centre, worked out by hand: tile colour times brightness, key light on a piece
// facing the camera, variety by phase, depth focus and dimming. Nothing lights it from the room
// (the effect picture is empty), so the sum stays small enough to check to 8-bit precision.
TEST_F(DebrisCompositeTest, GrainAtItsCentreMatchesAModelOfTheLighting) {
  const int w = 160, h = 100;
  SetEffect(w, h, [](float, float) { return RGBA{0.f, 0.f, 0.f, 0.f}; });
  const RGBA tile{0.6f, 0.3f, 0.1f, 1.f};
  SetAtlas([&](int, float, float) { return tile; });
  const float ph = 2.5f;
  auto fract = [](float v) { return v - std::floor(v); };
  const float lit = 0.34f + 0.8f * 0.6202f;  // normal (0, 0, 1) against the key light
  const float grain = (0.8f + 0.4f * H21(0.f, 3.f)) * lit * (0.72f + 0.56f * fract(3.17f * ph));
  for (float z : {-0.5f, 0.f, 0.8f}) {
    Piece p;
    p.z = z;
    p.seed = ph;
    p.size = 0.1f;
    const float persp = 2.f / (2.f + z);
    p.x = 0.5f + (0.4f - 0.5f) / persp;
    SetPieces({p});
    const float focus = 1.f - 0.35f * std::min(0.35f * std::fabs(z), 0.6f);
    const float dim = z > 0.f ? 1.f - std::min(0.18f * z, 0.45f) : 1.f;
    for (bool reference : {false, true}) {
      const RGBA o = At(Render(Inputs(kSandDust, 0.25f, static_cast<float>(w) / h), w, h, reference), w, 0.4f,
                        0.5f, h);
      const std::string what = "z=" + std::to_string(z) + (reference ? " plain" : " tiled");
      EXPECT_NEAR(o.a, focus, 2e-3f) << what;
      EXPECT_NEAR(o.r, tile.r * grain * dim * focus, 2e-3f) << what;
      EXPECT_NEAR(o.g, tile.g * grain * dim * focus, 2e-3f) << what;
      EXPECT_NEAR(o.b, tile.b * grain * dim * focus, 2e-3f) << what;
    }
  }
}

// One piece of each kind of look over a half-transparent picture of one colour, every pixel
// of the composite against a CPU model worked out from the description of the drawing
// (ShadeModel): shape and coverage, key light, bounce light from the room, cut edges and
// highlights, glow, melting, depth and layering. Tile and picture colours are exact in 8 bits.
TEST_F(DebrisCompositeTest, EveryPixelMatchesAModelOfTheDrawing) {
  const int w = 200, h = 150;
  const double aspect = static_cast<double>(w) / h;
  const RGBA picture{60 / 255.f, 45 / 255.f, 30 / 255.f, 120 / 255.f};
  const RGBA tile{200 / 255.f, 120 / 255.f, 60 / 255.f, 1.f};
  SetEffect(w, h, [&](float, float) { return picture; });
  SetAtlas([&](int, float, float) { return tile; });
  struct Case {
    const char* name;
    int row;
    Piece p;
    float ptime;
  };
  auto piece = [](float x, float y, float vx, float vy, float life, float angle, float size, float seed, float z,
                  float tilt) {
    Piece p;
    p.x = x, p.y = y, p.vx = vx, p.vy = vy, p.life = life, p.angle = angle, p.size = size, p.seed = seed;
    p.z = z, p.tilt = tilt;
    return p;
  };
  const Case cases[] = {
      {"hard-edged shard in front", kSolid, piece(0.4f, 0.55f, 0.3f, -0.2f, 0.8f, 0.4f, 0.12f, 13.4f, -0.3f, 0.5f),
       0.4f},
      {"five-sided shard behind", kSolid, piece(0.6f, 0.5f, 0.f, 0.f, 0.9f, -1.1f, 0.1f, 2.2f, 0.4f, 0.2f), 0.4f},
      {"chip melting behind, its back to the light", kFragment,
       piece(0.5f, 0.5f, -0.2f, 0.1f, 0.35f, 1.3f, 0.1f, 37.f, 0.6f, 2.5f), 0.4f},
      {"leaf fluttering", kLeafPaper, piece(0.5f, 0.5f, 0.1f, -0.3f, 0.6f, 0.3f, 0.1f, 40.f, -0.2f, 0.2f), 0.4f},
      {"drop stretched along its fall", kWater, piece(0.5f, 0.5f, 0.8f, -0.6f, 0.9f, 0.f, 0.06f, 5.f, -0.1f, 0.f),
       0.4f},
      {"spark half cooled", kSparks, piece(0.55f, 0.5f, 1.2f, 0.5f, 0.45f, 0.f, 0.03f, 61.f, -0.2f, 0.f), 0.9f},
      {"gas puff grown", kGasFire, piece(0.5f, 0.5f, 0.f, 0.4f, 0.7f, 0.8f, 0.04f, 23.f, 0.1f, 0.f), 1.3f},
      {"glint", kLight, piece(0.5f, 0.5f, 0.f, 0.f, 0.75f, 0.f, 0.05f, 71.f, -0.4f, 0.f), 2.2f},
      {"Digital square", kDigital, piece(0.47f, 0.53f, 0.2f, 0.1f, 0.9f, 0.f, 0.05f, 9.f, 0.f, 0.f), 0.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float ptime = c.ptime;
    if (c.row == kDigital) ptime = ShownTime(0);
    SetPieces({c.p});
    const std::vector<RGBA> gpu = Render(Inputs(c.row, ptime, static_cast<float>(aspect)), w, h);
    debristest::ShadeScene scene;
    scene.m = fx::kDebrisMaterials[c.row];
    scene.aspect = static_cast<float>(aspect);  // as the shaders get it
    scene.ptime = ptime;
    scene.lastDt = 1.f / 60.f;
    scene.picture = {picture.r, picture.g, picture.b, picture.a};
    scene.tile = {tile.r, tile.g, tile.b, tile.a};
    debristest::ShadePiece sp;
    sp.x = c.p.x, sp.y = c.p.y, sp.vx = c.p.vx, sp.vy = c.p.vy, sp.life = c.p.life, sp.angle = c.p.angle;
    sp.size = c.p.size, sp.phase = c.p.seed, sp.z = c.p.z, sp.tilt = c.p.tilt;
    int covered = 0, compared = 0, wrong = 0;
    double worst = 0;
    std::string worstAt;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const debristest::ShadeResult r = debristest::ShadeAt(sp, scene, (x + 0.5) / w, (y + 0.5) / h);
        if (r.closeCall) continue;
        ++compared;
        covered += r.coverage > 0.05;
        const RGBA& g = gpu[y * w + x];
        const double d = std::max({std::fabs(g.r - r.out.r), std::fabs(g.g - r.out.g), std::fabs(g.b - r.out.b),
                                   std::fabs(g.a - r.out.a)});
        wrong += d > 3e-3;
        if (d > worst) {
          worst = d;
          worstAt = "(" + std::to_string(x) + ", " + std::to_string(y) + "): GPU " + std::to_string(g.r) + " " +
                    std::to_string(g.g) + " " + std::to_string(g.b) + " " + std::to_string(g.a) + ", model " +
                    std::to_string(r.out.r) + " " + std::to_string(r.out.g) + " " + std::to_string(r.out.b) + " " +
                    std::to_string(r.out.a) + ", coverage " + std::to_string(r.coverage);
        }
      }
    EXPECT_GT(compared, w * h - 60) << "too many pixels too close to call";
    EXPECT_GT(covered, 40) << "the piece hardly shows";
    EXPECT_EQ(wrong, 0) << "pixels unlike the model; the worst at " << worstAt;
  }
}

// Random states for every material: many pieces, off-screen ones, dying ones, pieces on the
// floor, zero sizes, wild depths and speeds, over a picture with transparent and invalid
// colours. The tiled composite must draw what the plain one draws, and both must give valid
// premultiplied colours. Output smaller and not a multiple of the tile size, the effect picture
// smaller still (render scale below 1), the host viewport moved off the origin.
class DebrisCompositeRandomTest : public DebrisCompositeTest, public ::testing::WithParamInterface<int> {};

TEST_P(DebrisCompositeRandomTest, TiledEqualsPlainAndStaysValid) {
  const int row = GetParam();
  std::mt19937 rng(1234 + row);
  std::uniform_real_distribution<float> U(0.f, 1.f);
  auto range = [&](float a, float b) { return a + (b - a) * U(rng); };
  SetEffect(110, 70, [&](float u, float v) {
    if (u > 0.6f && v > 0.5f) return RGBA{0.f, 0.f, 0.f, 0.f};
    const float a = u < 0.3f ? 1.f : 0.6f;
    return RGBA{0.9f * u, 0.5f * v, std::min(1.f, 0.2f + u * v), a};  // may exceed alpha
  });
  SetAtlas([](int piece, float u, float v) {
    const float a = (piece % 5 == 0) ? 0.f : (piece % 5 == 1 ? u : 1.f);
    return RGBA{std::fmod(piece * 0.37f, 1.f) * a, v * a, 0.5f * a, a};
  });
  for (int scene = 0; scene < 3; ++scene) {
    // The last scene is big enough for tiles that many pieces miss.
    const int w = scene == 2 ? 397 : 229, h = scene == 2 ? 263 : 147;
    std::vector<Piece> pieces(96);
    for (int i = 0; i < 96; ++i) {
      Piece& p = pieces[i];
      p.x = range(-0.25f, 1.25f);
      p.y = i % 3 == 0 ? range(0.02f, 0.2f) : range(-0.2f, 1.3f);
      p.vx = range(-2.f, 2.f);
      p.vy = range(-2.f, 2.f);
      p.life = i % 7 == 0 ? 0.f : range(-0.1f, 1.f);
      p.angle = range(-10.f, 10.f);
      p.size = i % 17 == 0 ? 0.f : range(0.002f, 0.09f);
      p.seed = range(0.f, 97.f);
      p.z = range(-1.1f, 3.f);
      p.tilt = range(-4.f, 4.f);
    }
    SetPieces(pieces);
    const auto in = Inputs(row, range(0.f, 100.f), static_cast<float>(w) / h);
    const std::vector<RGBA> tiled = Render(in, w, h, false, scene == 1 ? 5 : 0);
    const std::vector<RGBA> plain = Render(in, w, h, true, scene == 1 ? 5 : 0);
    float worst = 0.f;
    const std::string where = MaxDiff(tiled, plain, w, &worst);
    // The tiled draw leaves out floor shadows weaker than 1e-3; the rest is rounding.
    EXPECT_LT(worst, 1.2e-3f) << kRowNames[row] << " scene " << scene << " " << where;
    EXPECT_EQ(InvalidPremultiplied(tiled, w), "") << kRowNames[row] << " scene " << scene;
    EXPECT_EQ(InvalidPremultiplied(plain, w), "") << kRowNames[row] << " scene " << scene;
    // Something was drawn: the scene is not the effect picture alone.
    int changed = 0;
    const std::vector<RGBA> none = [&] {
      SetPieces({});
      auto r = Render(in, w, h);
      SetPieces(pieces);
      return r;
    }();
    for (size_t i = 0; i < tiled.size(); ++i) changed += std::fabs(tiled[i].a - none[i].a) > 0.02f;
    EXPECT_GT(changed, 50) << kRowNames[row] << " scene " << scene;
  }
}

INSTANTIATE_TEST_SUITE_P(Materials, DebrisCompositeRandomTest, ::testing::Range(0, 10),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(kRowNames[i.param]); });

// The tiles leave a piece out where its coverage provably stays at or below 0.001 (its visible
// reach, per shape). Pieces of every material at every stage of life, still and fast, near and
// far, big enough to cross many tiles, over a long frame step (15 frames a second) that makes
// the motion terms large: wherever the plain composite shows a piece, the tiled one must too.
class DebrisCompositeReachTest : public DebrisCompositeTest, public ::testing::WithParamInterface<int> {};

TEST_P(DebrisCompositeReachTest, TiledEqualsPlainForYoungOldAndFastPieces) {
  const int row = GetParam();
  const fx::DebrisMaterial& m = fx::kDebrisMaterials[row];
  const int w = 288, h = 162;
  SetEffect(w, h, [](float u, float v) {
    return u < 0.5f ? RGBA{0.f, 0.f, 0.f, 0.f} : RGBA{0.3f * v, 0.4f, 0.5f * u, 0.7f};
  });
  SetAtlas([](int piece, float u, float v) { return RGBA{0.2f + 0.6f * u, v, (piece % 7) / 7.f, 1.f}; });
  const float lives[] = {1.f, 0.8f, 0.55f, 0.42f, 0.25f, 0.1f};
  const float speeds[] = {0.f, 1.2f, 4.f};  // uv per second
  const float depths[] = {-0.9f, 0.f, 1.6f};
  std::vector<Piece> pieces(96);
  for (int i = 0; i < 96; ++i) {
    Piece& p = pieces[i];
    p.x = (i % 12 + 0.5f) / 12.f;
    p.y = (i / 12 + 0.5f) / 8.f;
    p.life = lives[i % 6];
    const float a = 0.7f * i;
    p.vx = speeds[(i / 6) % 3] * std::cos(a);
    p.vy = speeds[(i / 6) % 3] * std::sin(a);
    p.z = depths[(i / 18) % 3];
    p.size = m.mSizeMax * (i % 4 == 0 ? 2.5f : (i % 4 == 1 ? 7.f : 1.2f));
    p.seed = std::fmod(13.7f * i, 97.f);
    p.angle = 0.9f * i;
    p.tilt = i % 5 == 0 ? 1.5f : 0.4f * (i % 3);
  }
  SetPieces(pieces);
  for (float ptime : {0.3f, 2.05f}) {
    fx::DebrisCompositeInputs in = Inputs(row, ptime, static_cast<float>(w) / h);
    in.lastDt = 1.f / 15.f;
    const std::vector<RGBA> tiled = Render(in, w, h);
    const std::vector<RGBA> plain = Render(in, w, h, true);
    float worst = 0.f;
    const std::string where = MaxDiff(tiled, plain, w, &worst);
    EXPECT_LT(worst, 1.2e-3f) << kRowNames[row] << " at " << ptime << " s " << where;
  }
}

INSTANTIATE_TEST_SUITE_P(Materials, DebrisCompositeReachTest, ::testing::Range(0, 10),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(kRowNames[i.param]); });

// Piece states saved from the walkers clip (Person scope, Debris 1) after 45 frames: crowds of
// pieces of every age around the people, as the frame pipeline hands them to the composite.
TEST_F(DebrisCompositeTest, SavedWalkerStatesTiledEqualsPlain) {
  const int w = 320, h = 180;
  SetEffect(w, h, [](float u, float v) {
    const bool body = std::fabs(u - 0.5f) < 0.15f && v < 0.8f;
    return body ? RGBA{0.7f * u, 0.5f, 0.3f, 1.f} : RGBA{0.f, 0.f, 0.f, 0.f};
  });
  SetAtlas([](int piece, float u, float v) { return RGBA{u, v, (piece % 5) / 5.f, 1.f}; });
  for (const char* name : {"Digital", "GasFire", "Light", "Sparks", "Fragment", "Solid", "LeafPaper"}) {
    const std::string path = std::string(FX_SOURCE_DIR) + "/tests/debris/states/walkers-" + name + ".txt";
    std::ifstream file(path);
    std::string line;
    while (file.peek() == '#' && std::getline(file, line)) {
    }
    int row = -1;
    float dt = 0.f, aspect = 0.f, ptime = 0.f;
    file >> row >> dt >> aspect >> ptime;
    std::vector<float> st[4];
    for (auto& v : st) v.assign(96 * 4, 0.f);
    for (int i = 0; i < 96; ++i)
      for (int k = 0; k < 16; ++k) file >> st[k / 4][4 * i + k % 4];
    ASSERT_TRUE(file && row >= 0 && row <= 9) << "cannot read " << path;
    for (int k = 0; k < 4; ++k) {
      glBindTexture(GL_TEXTURE_2D, stages_[k]);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 96, 1, GL_RGBA, GL_FLOAT, st[k].data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    fx::DebrisCompositeInputs in = Inputs(row, ptime, aspect);
    in.lastDt = dt;
    // The host viewport off the origin: the effect picture has the output's size, and the tiles
    // without a piece read it texel by texel from the viewport's corner.
    const std::vector<RGBA> tiled = Render(in, w, h, false, 4);
    const std::vector<RGBA> plain = Render(in, w, h, true, 4);
    float worst = 0.f;
    const std::string where = MaxDiff(tiled, plain, w, &worst);
    EXPECT_LT(worst, 1.2e-3f) << name << " " << where;
    int shown = 0;
    for (const RGBA& p : tiled) shown += p.a > 0.05f;
    EXPECT_GT(shown, 200) << name << ": pieces outside the body must show";
  }
}

// A host that reads pixels with its own pack settings and keeps a uniform buffer range bound
// where the composite binds its piece rows: the picture must not change (the rows are read
// tightly packed) and the host's settings and binding must be there again afterwards.
TEST_F(DebrisCompositeTest, HostPackSettingsAndUniformBufferBindingNeitherMatterNorChange) {
  const int w = 160, h = 96;
  SetEffect(w, h, [](float u, float v) { return RGBA{0.6f * u, 0.4f, 0.5f * v, 1.f}; });
  SetAtlas([](int piece, float u, float v) { return RGBA{u, v, (piece % 3) / 3.f, 1.f}; });
  std::vector<Piece> pieces;
  for (int i = 0; i < 40; ++i) {
    Piece p;
    p.x = 0.1f + 0.02f * i;
    p.y = i % 2 ? 0.04f : 0.3f + 0.01f * i;
    p.angle = 0.3f * i;
    p.z = i % 3 == 0 ? -0.5f : 0.2f;
    pieces.push_back(p);
  }
  SetPieces(pieces);
  for (int row : {kSolid, kGasFire, kDigital}) {
    const auto in = Inputs(row);
    const std::vector<RGBA> clean = Render(in, w, h);

    GLuint hostBuffer = 0;
    glGenBuffers(1, &hostBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, hostBuffer);
    glBufferData(GL_UNIFORM_BUFFER, 4096, nullptr, GL_STATIC_DRAW);
    glBindBufferRange(GL_UNIFORM_BUFFER, 0, hostBuffer, 256, 512);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 300);
    glPixelStorei(GL_PACK_SKIP_ROWS, 2);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);

    // Another material first, so that rows not read again this time would show.
    fxtest::HostTarget target(w, h, GL_RGBA32F);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, w, h);
    composite_->Draw(*quad_, Inputs(row == kSolid ? kDigital : kSolid));
    composite_->Draw(*quad_, in);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(fxtest::TakeGLErrors(), "") << kRowNames[row];

    GLint rowLength = 0, skipRows = 0, skipPixels = 0, alignment = 0, indexed = 0, general = -1;
    GLint64 start = 0, size = 0;
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skipRows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &indexed);
    glGetInteger64i_v(GL_UNIFORM_BUFFER_START, 0, &start);
    glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, 0, &size);
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &general);
    EXPECT_EQ(rowLength, 300);
    EXPECT_EQ(skipRows, 2);
    EXPECT_EQ(skipPixels, 3);
    EXPECT_EQ(alignment, 8);
    EXPECT_EQ(indexed, static_cast<GLint>(hostBuffer));
    EXPECT_EQ(start, 256);
    EXPECT_EQ(size, 512);
    EXPECT_EQ(general, 0);

    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glDeleteBuffers(1, &hostBuffer);
    const std::vector<RGBA> withHostState = target.Read();
    float worst = 0.f;
    const std::string where = MaxDiff(withHostState, clean, w, &worst);
    EXPECT_EQ(worst, 0.f) << kRowNames[row] << " " << where;
  }
}

// After the first draw at a size, drawing again makes no GL object and looks up no uniform.
// The tiles hold a piece only about where it draws: a leaf where its flutter has taken it and
// along its midrib, a fast spark or drop along its streak. A looser bound draws the same picture (the tests
// above compare with the plain composite) but shades the piece over many more tiles: the tiles
// holding it may be at most half as many again as those where it shows, and two more.
TEST_F(DebrisCompositeTest, TilesHoldAPieceOnlyAboutWhereItDraws) {
  const int w = 384, h = 216, tp = fx::DebrisTiles::kTilePx;
  const int tilesX = (w + tp - 1) / tp, tilesY = (h + tp - 1) / tp;
  SetEffect(w, h, [](float u, float v) { return RGBA{0.2f + 0.3f * u, 0.3f, 0.2f + 0.3f * v, 0.f}; });
  SetAtlas([](int, float u, float v) { return RGBA{0.3f + 0.5f * u, 0.6f, 0.3f + 0.4f * v, 1.f}; });
  struct Case {
    const char* name;
    int row;
    Piece p;
  };
  auto piece = [](float x, float y, float vx, float vy, float life, float size, float z, float angle,
                  float tilt = 0.f) {
    Piece p;
    p.x = x, p.y = y, p.vx = vx, p.vy = vy, p.life = life, p.size = size, p.z = z, p.angle = angle;
    p.tilt = tilt;
    p.seed = 11.f;
    return p;
  };
  // A flat piece turned towards edge-on is a sliver across its turn: its tiles follow the sliver,
  // not the disc of its full width.
  const Case cases[] = {
      {"leaf near the camera, fluttered far to a side", kLeafPaper, piece(0.5f, 0.5f, 0.f, 0.f, 0.86f, 0.06f, -0.9f, 0.4f)},
      {"fast spark", kSparks, piece(0.4f, 0.6f, 1.6f, -2.f, 0.9f, 0.02f, 0.f, 0.f)},
      {"fast drop", kWater, piece(0.5f, 0.6f, 1.2f, -2.5f, 0.9f, 0.05f, 0.f, 0.f)},
      {"chip nearly edge-on", kFragment, piece(0.5f, 0.5f, 0.f, 0.f, 0.9f, 0.14f, -0.5f, 0.8f, 1.5f)},
      {"polygon nearly edge-on, moving", kSolid, piece(0.45f, 0.55f, 0.4f, 0.2f, 0.9f, 0.1f, -0.5f, 2.3f, 1.4f)},
      {"dying chip half turned", kFragment, piece(0.5f, 0.5f, 0.f, 0.f, 0.3f, 0.1f, -0.5f, 0.3f, 1.1f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPieces({});
    const auto in = Inputs(c.row, 0.3f);
    const std::vector<RGBA> none = Render(in, w, h);
    SetPieces({c.p});
    const std::vector<RGBA> drawn = Render(in, w, h);
    std::vector<float> masks(static_cast<size_t>(tilesX) * tilesY * 4 + 4096);
    glBindTexture(GL_TEXTURE_2D, composite_->Tiles().MaskTexture());
    GLint texW = 0, texH = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &texW);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &texH);
    ASSERT_EQ(texW, tilesX);
    masks.resize(static_cast<size_t>(texW) * texH * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, masks.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    int shown = 0, held = 0;
    for (int ty = 0; ty < tilesY; ++ty)
      for (int tx = 0; tx < tilesX; ++tx) {
        bool shows = false;
        for (int y = ty * tp; y < std::min(h, (ty + 1) * tp) && !shows; ++y)
          for (int x = tx * tp; x < std::min(w, (tx + 1) * tp) && !shows; ++x) {
            const RGBA& a = drawn[y * w + x];
            const RGBA& b = none[y * w + x];
            shows = std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b), std::fabs(a.a - b.a)}) >
                    1e-5f;
          }
        const bool holds = (static_cast<unsigned>(masks[(static_cast<size_t>(ty) * tilesX + tx) * 4]) & 1u) != 0;
        shown += shows;
        held += holds;
      }
    EXPECT_GT(shown, 1);
    EXPECT_LE(held, shown + shown / 2 + 2) << "the piece shows in " << shown << " tiles";
  }
}

// A gas puff is three soft lobes in its own turned, blurred frame, and the tiles take it by how
// near they come to each lobe in that frame. Puffs young and grown, dying into their blur, turned,
// tilted towards the camera and streaked by a long frame step: every pixel where the plain
// composite shows the puff lies in a tile and a quarter of it that hold the puff (the pixels walk
// the quarters' masks), and the tiles holding it are at most a
// quarter more than those where it shows, and two more. (A disc around the puff, grown every way
// by the blur, held 26 tiles for the fast puff that shows in 9.)
TEST_F(DebrisCompositeTest, GasTilesHoldAPuffWhereItShowsAndLittleMore) {
  const int w = 384, h = 216, tp = fx::DebrisTiles::kTilePx;
  const int tilesX = (w + tp - 1) / tp, tilesY = (h + tp - 1) / tp;
  SetEffect(w, h, [](float u, float v) { return RGBA{0.2f + 0.3f * u, 0.3f, 0.2f + 0.3f * v, 0.f}; });
  SetAtlas([](int, float u, float v) { return RGBA{0.3f + 0.5f * u, 0.6f, 0.3f + 0.4f * v, 1.f}; });
  struct Case {
    const char* name;
    float life, size, vx, vy, z, angle, tilt, dt;
  };
  const Case cases[] = {
      {"young and still", 1.f, 0.14f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f / 60.f},
      {"grown, turned", 0.45f, 0.06f, 0.f, 0.f, 0.f, 2.1f, 0.f, 1.f / 60.f},
      {"dying into its blur", 0.12f, 0.05f, 0.f, 0.f, 0.3f, 4.f, 0.f, 1.f / 60.f},
      {"near the camera, tilted", 0.7f, 0.05f, 0.f, 0.f, -0.8f, 1.f, 1.3f, 1.f / 60.f},
      {"fast, at 15 frames a second", 0.6f, 0.03f, 2.5f, 1.5f, 0.f, 0.6f, 0.f, 1.f / 15.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Piece p;
    p.x = 0.5f, p.y = 0.5f, p.vx = c.vx, p.vy = c.vy, p.life = c.life, p.size = c.size, p.z = c.z;
    p.angle = c.angle, p.tilt = c.tilt, p.seed = 23.f;
    SetPieces({});
    fx::DebrisCompositeInputs in = Inputs(kGasFire, 0.3f);
    in.lastDt = c.dt;
    const std::vector<RGBA> none = Render(in, w, h, true);
    SetPieces({p});
    const std::vector<RGBA> plain = Render(in, w, h, true);
    Render(in, w, h);
    std::vector<float> masks(static_cast<size_t>(tilesX) * tilesY * 4);
    glBindTexture(GL_TEXTURE_2D, composite_->Tiles().MaskTexture());
    GLint texW = 0, texH = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &texW);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &texH);
    ASSERT_EQ(texW, tilesX);
    masks.resize(static_cast<size_t>(texW) * texH * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, masks.data());
    // The pixels walk the masks of their tile's quarters.
    std::vector<float> quarters(static_cast<size_t>(4 * tilesX * tilesY) * 4);
    glBindTexture(GL_TEXTURE_2D, composite_->Tiles().QuarterMaskTexture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, quarters.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const int qp = tp / 2;
    auto quarterHolds = [&](int x, int y) {
      return (static_cast<unsigned>(quarters[(static_cast<size_t>(y / qp) * 2 * tilesX + x / qp) * 4]) & 1u) != 0;
    };
    int shown = 0, held = 0, missed = 0;
    for (int ty = 0; ty < tilesY; ++ty)
      for (int tx = 0; tx < tilesX; ++tx) {
        int shows = 0;
        for (int y = ty * tp; y < std::min(h, (ty + 1) * tp); ++y)
          for (int x = tx * tp; x < std::min(w, (tx + 1) * tp); ++x) {
            const RGBA& a = plain[y * w + x];
            const RGBA& b = none[y * w + x];
            const bool here =
                std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b), std::fabs(a.a - b.a)}) > 0.f;
            shows += here;
            missed += here && !quarterHolds(x, y);
          }
        const bool holds = (static_cast<unsigned>(masks[(static_cast<size_t>(ty) * tilesX + tx) * 4]) & 1u) != 0;
        shown += shows > 0;
        held += holds;
        if (shows > 0 && !holds) missed += shows;
      }
    EXPECT_GT(shown, 4);
    EXPECT_EQ(missed, 0) << "pixels where the puff shows in tiles or quarters that do not hold it";
    EXPECT_LE(held, shown + shown / 4 + 2) << "the puff shows in " << shown << " tiles";
  }
}

TEST_F(DebrisCompositeTest, SteadyDrawsMakeNothing) {
  SetEffect(64, 48, [](float u, float) { return RGBA{u, 0.f, 0.f, 1.f}; });
  Piece p;
  p.y = 0.05f;
  SetPieces({p});
  Render(Inputs(kSolid), 64, 48);
  const auto before = ffglex::SnapshotCounters();
  for (int row = 0; row < 10; ++row) Render(Inputs(row), 64, 48);
  const auto after = ffglex::SnapshotCounters();
  EXPECT_EQ(after.programsLinked, before.programsLinked);
  EXPECT_EQ(after.framebuffersCreated, before.framebuffersCreated);
  EXPECT_EQ(after.texturesCreated, before.texturesCreated);
  EXPECT_EQ(after.buffersCreated, before.buffersCreated);
  EXPECT_EQ(after.uniformLookups, before.uniformLookups);
}

}  // namespace
