// The debris simulation on small synthetic scenes: a keyed disc (opaque on a transparent
// background) moving across the picture or standing still, a handful of frames each. The stage
// textures are read back as floats and set against a CPU model of one step, or checked for the
// behaviour a user sees (pieces bounce on the floor, leave through it without one, rise as fire).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/FXBase.h"
#include "shaders/Passes.h"
#include "debris/DebrisLayer.h"
#include "debris/DebrisPieceGLSL.h"
#include "debris/DebrisMaterials.h"
#include "host/GLCounters.h"
#include "host/Scoped.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"
#include "tests/debris/DebrisModel.h"
#include "tests/support/GLTest.h"

namespace debristest {
namespace {

using fxtest::GLTest;
using fxtest::HostTarget;
using fxtest::Texture;

enum Row { kFragment, kSolid, kLeafPaper, kWater, kViscous, kGasFire, kLight, kSparks, kSandDust, kDigital };
const char* const kRowNames[10] = {"Fragment", "Solid", "Leaf Paper", "Water", "Viscous",
                                   "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"};
float MaterialOption(int row) { return static_cast<float>(row + 2); }

// The test effect passes its input through; "Person" scope with the mask from the input's
// alpha. With ownMotion it has the motion field, as CellMarker does.
class DiscEffect : public FXBase {
 public:
  explicit DiscEffect(bool ownMotion) {
    if (ownMotion) {
      AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.5f, {0.f, 1.f}));
      AddParam(ffglqs::ParamRange::Create("Motion_Decay", 0.9f, {0.f, 1.f}));
      motionFlag = true;
    }
    SetupEffect("void main() {\n  fragColor = texture(inputTexture, i_uv);\n}\n", false, 9, 0);
  }
  bool HasMotion() const { return motionFlag; }
  fx::DebrisLayer& Layer() { return debris; }
};

class Rig {
 public:
  Rig(int w, int h, bool ownMotion = true, GLenum targetFormat = GL_RGBA8)
      : runner_(MakeEffect(ownMotion)), target_(std::make_unique<HostTarget>(w, h, targetFormat)), w_(w), h_(h) {
    ready_ = runner_.Instantiate(w, h);
  }
  bool Ready() const { return ready_; }
  DiscEffect& Effect() { return *effect_; }
  const fx::DebrisLayer& Layer() { return effect_->Debris(); }
  HostTarget& Target() { return *target_; }
  void Set(const char* name, float v) { EXPECT_TRUE(runner_.SetParam(name, v)) << name; }
  // The next debris frame counts on from here: a point late in a long show without its frames.
  void SetFrameCounter(unsigned counter) { effect_->Layer().SetFrameCounter(counter); }

  // A keyed disc of radius r (in picture heights) centred at (cx, cy) in uv.
  void Disc(double cx, double cy, double r) {
    std::vector<fxtest::RGBA> px(static_cast<size_t>(w_) * h_, fxtest::RGBA{0, 0, 0, 0});
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        const double dx = ((x + 0.5) / w_ - cx) * w_ / h_, dy = (y + 0.5) / h_ - cy;
        if (dx * dx + dy * dy < r * r) px[static_cast<size_t>(y) * w_ + x] = {0.8f, 0.5f, 0.3f, 1.f};
      }
    if (input_.id) {
      input_.Upload(px);
    } else {
      input_ = Texture::FromPixels(w_, h_, px, 0, 0, GL_RGBA32F);
    }
  }
  void Frame() {
    clock_ += 1.0 / 60.0;
    EXPECT_EQ(runner_.Frame(input_, *target_, clock_), FF_SUCCESS);
    EXPECT_EQ(runner_.LastStateReport(), "");
  }
  // The disc moving right at speed (uv per second) from x0, one frame each.
  void Moving(int frames, double x0, double speed, double cy = 0.5, double r = 0.25) {
    for (int n = 0; n < frames; ++n) {
      Disc(x0 + speed * n / 60.0, cy, r);
      Frame();
    }
  }
  void Resize(int w, int h) {
    target_ = std::make_unique<HostTarget>(w, h);
    effect_->Resize(FFGLViewportStruct{0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h)});
  }

  std::vector<Piece> State(bool current = true) {
    GLuint t[4];
    for (int s = 0; s < 4; ++s) t[s] = Layer().StageTexture(s, current);
    return ReadState(t);
  }
  void SetState(const std::vector<Piece>& p) {
    GLuint t[4];
    for (int s = 0; s < 4; ++s) t[s] = Layer().StageTexture(s, true);
    WriteState(t, p);
  }

  // What the last simulation step read, for the CPU model.
  StepInputs LastStepInputs(int row, float amount, float inertia, float collide, float ground) {
    StepInputs s;
    s.fx = Tex::Read(effect_->DebrisPicture().Texture());
    s.phys = Tex::Read(effect_->PhysFieldTexture());
    s.field = Tex::Read(effect_->MaskFieldTexture());
    s.useMotion = effect_->HasMotion();
    s.motion = s.useMotion ? Tex::Read(effect_->MotionFieldTexture()) : s.field;
    s.dt = effect_->FrameStep();
    s.amount = amount;
    s.inertia = inertia;
    s.aspect = Layer().Aspect();
    s.seed = Layer().Seed();
    s.m = fx::kDebrisMaterials[row];
    s.m.mCollide *= collide;
    s.floor = ground;
    return s;
  }

 private:
  std::unique_ptr<CFFGLPlugin> MakeEffect(bool ownMotion) {
    auto e = std::make_unique<DiscEffect>(ownMotion);
    effect_ = e.get();
    return e;
  }
  DiscEffect* effect_ = nullptr;
  fxtest::PluginRunner runner_;
  std::unique_ptr<HostTarget> target_;
  Texture input_;
  int w_, h_;
  bool ready_ = false;
  double clock_ = 10.0;
};

class DebrisSim : public GLTest {};

int Living(const std::vector<Piece>& p) {
  int n = 0;
  for (const Piece& q : p) n += q.s[1][0] > 0.0;
  return n;
}

const char* const kStageField[4][4] = {{"x", "y", "vx", "vy"},
                                       {"life", "gravity", "angle", "spin"},
                                       {"size", "phase", "spawned", "life scale"},
                                       {"z", "vz", "tilt", "tilt speed"}};

// Sets the GPU's step against the model's for every piece whose decisions are not too close to
// call; counts living, spawned and dead pieces that were compared.
struct Agreement {
  int living = 0, spawned = 0, dead = 0, skipped = 0;
};
Agreement CompareStep(const std::vector<Piece>& before, const std::vector<Piece>& gpu, const StepInputs& in,
                      const std::string& what) {
  Agreement a;
  for (int i = 0; i < 96; ++i) {
    double closest = 0.0;
    const Piece cpu = Step(i, before[i], in, &closest);
    if (closest < 5e-3) {
      ++a.skipped;
      continue;
    }
    const bool wasAlive = before[i].s[1][0] > 0.0;
    if (wasAlive) {
      ++a.living;
    } else if (cpu.s[2][2] > 0.5) {
      ++a.spawned;
    } else {
      ++a.dead;
    }
    for (int s = 0; s < 4; ++s)
      for (int c = 0; c < 4; ++c) {
        const double g = gpu[i].s[s][c], m = cpu.s[s][c];
        // Within the filtering precision of the GPU's field reads, which a collision's normal
        // and spin amplify.
        EXPECT_NEAR(g, m, 3e-3 + 5e-3 * std::fabs(m))
            << what << ": piece " << i << (wasAlive ? " (living)" : " (dead)") << " " << kStageField[s][c];
      }
  }
  return a;
}

TEST_F(DebrisSim, DebrisSeedWrapsEvery9973FramesAndRowsFollowTheMaterialOption) {
  EXPECT_FLOAT_EQ(fx::DebrisLayer::SeedFor(1), 1.61803f);
  EXPECT_EQ(fx::DebrisLayer::SeedFor(9973), fx::DebrisLayer::SeedFor(0));
  EXPECT_EQ(fx::DebrisLayer::SeedFor(9973 + 17), fx::DebrisLayer::SeedFor(17));
  EXPECT_LT(fx::DebrisLayer::SeedFor(9972), 6165.f);
  // Counter overflow goes on from 0, which the wrap already visits.
  EXPECT_EQ(fx::DebrisLayer::SeedFor(4294967295u + 1u), 1.f);

  struct Case {
    float option;
    int autoMaterial, row;
  } cases[] = {{0.f, 9, -1}, {0.4f, 9, -1}, {1.f, 9, 9}, {1.f, 3, 3}, {2.f, 9, 0},
               {9.f, 9, 7},  {11.f, 9, 9},  {11.6f, 9, 9}, {40.f, 9, 9}, {-3.f, 9, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(fx::DebrisLayer::RowFor(c.option, c.autoMaterial), c.row) << "option " << c.option;
}

// The randoms of a long show. The seed runs through 9973 values before it wraps, growing to
// about 6164; every piece must keep drawing fresh randoms from it to the end of the cycle.

// The hash as the simulation evaluates it, for 96 pieces (x) over 600 debris frames (y), one
// draw: the spawn gate, the piece's first own random, its first birth candidate (x, y).
const char* const kHashWindowFS = R"GLSL(
in vec2 uv;
out vec4 fragColor;
uniform sampler2D seeds;  // r: the seed of frame y
void main() {
  ivec2 c = ivec2(gl_FragCoord.xy);
  float fi = float(c.x);
  float seed = texelFetch(seeds, ivec2(c.y, 0), 0).r;
  precise float seed11 = 1.1 * seed, seed17 = 1.7 * seed + 3.0, fi137 = 1.37 * fi;
  fragColor = vec4(h21(vec2(fi, seed)), h21(vec2(fi, seed + 7.0)), h21(vec2(fi137, seed11)),
                   h21(vec2(fi, seed17)));
}
)GLSL";

// Windows of 600 debris frames early, in the middle and late in the seed cycle: each piece's
// spawn gate, own random and birth point take many values, and at Debris 0.35 ("Digital" spawns
// below 0.35 x 0.6 x 1.2 = 0.252) every gate opens now and then, about a quarter of the time.
TEST_F(DebrisSim, DebrisRandomsKeepTheirSpreadThroughTheSeedCycle) {
  constexpr int kFrames = 600;
  ffglex::FFGLShader program;
  ASSERT_TRUE(program.Compile(fx::kFullscreenVS, fx::DebrisProgramHeader({}) + fx::kDebrisHashGLSL + kHashWindowFS));
  ffglex::FFGLScreenQuad quad;
  ASSERT_TRUE(quad.Initialise());
  HostTarget target(96, kFrames, GL_RGBA32F);
  const char* const kWhat[4] = {"spawn gate", "own random", "birth point x", "birth point y"};
  for (unsigned start : {100u, 2000u, 5000u, 9000u}) {
    SCOPED_TRACE("debris frames from " + std::to_string(start));
    std::vector<fxtest::RGBA> seeds(kFrames);
    for (int n = 0; n < kFrames; ++n) seeds[n] = {fx::DebrisLayer::SeedFor(start + 1 + n), 0.f, 0.f, 1.f};
    const Texture seedTex = Texture::FromPixels(kFrames, 1, seeds, 0, 0, GL_RGBA32F);
    {
      ffglex::ScopedFBOBinding fbo(target.fbo);
      ffglex::ScopedViewport vp(0, 0, 96, kFrames);
      ffglex::ScopedShaderBinding bound(program);
      ffglex::Scoped2DTextureBinding tex(0, seedTex.id);
      program.Set("seeds", 0);
      quad.Draw();
    }
    const std::vector<fxtest::RGBA> out = target.Read();
    int fewest[4] = {kFrames, kFrames, kFrames, kFrames}, fewestPiece[4] = {};
    int neverOpen = 0, open = 0;
    for (int i = 0; i < 96; ++i) {
      for (int k = 0; k < 4; ++k) {
        std::vector<float> v(kFrames);
        for (int n = 0; n < kFrames; ++n) v[n] = (&out[n * 96 + i].r)[k];
        std::sort(v.begin(), v.end());
        const int distinct = static_cast<int>(std::unique(v.begin(), v.end()) - v.begin());
        if (distinct < fewest[k]) {
          fewest[k] = distinct;
          fewestPiece[k] = i;
        }
      }
      int opens = 0;
      for (int n = 0; n < kFrames; ++n) opens += out[n * 96 + i].r < 0.252f;
      neverOpen += opens == 0;
      open += opens;
    }
    for (int k = 0; k < 4; ++k)
      EXPECT_GE(fewest[k], 100) << "distinct values of the " << kWhat[k] << " of piece " << fewestPiece[k];
    EXPECT_EQ(neverOpen, 0) << "pieces whose spawn gate never opens at Debris 0.35";
    EXPECT_NEAR(open / (96.0 * kFrames), 0.252, 0.03) << "share of open gates";
    // The CPU model's hash (DebrisModel) is the same to the bit.
    for (int i : {0, 41, 95})
      for (int n : {0, 333, kFrames - 1})
        EXPECT_EQ(out[n * 96 + i].r, H21(static_cast<float>(i), seeds[n].r)) << "piece " << i << ", frame " << n;
  }
  program.FreeGLResources();
  quad.Release();
}

// Over a body circling fast enough to throw pieces off, every "Digital" piece is born within two
// seconds at Debris 0.35, and as many are born late in the seed cycle as early.
TEST_F(DebrisSim, DebrisEveryPieceKeepsBeingBornThroughTheSeedCycle) {
  constexpr int kFrames = 120;  // a piece lives 0.7 to 1.7 s
  int early = 0;
  for (unsigned start : {100u, 9000u}) {
    SCOPED_TRACE("debris frames from " + std::to_string(start));
    Rig rig(96, 72);
    ASSERT_TRUE(rig.Ready());
    rig.Set("Material", MaterialOption(kDigital));
    rig.Set("Debris", 0.35f);
    rig.SetFrameCounter(start);
    std::vector<int> births(96, 0);
    for (int n = 0; n < kFrames; ++n) {
      const double a = 6.2831853 * n / 90.0;
      rig.Disc(0.5 + 0.22 * std::cos(a), 0.5 + 0.12 * std::sin(a), 0.22);
      rig.Frame();
      const std::vector<Piece> now = rig.State(true);
      for (int i = 0; i < 96; ++i) births[i] += now[i].s[2][2] > 0.5;
    }
    ASSERT_EQ(rig.Layer().FrameCounter(), start + kFrames);
    int unborn = 0, total = 0;
    for (int i = 0; i < 96; ++i) {
      unborn += births[i] == 0;
      total += births[i];
    }
    EXPECT_EQ(unborn, 0) << "pieces never born in " << kFrames << " frames";
    if (start == 100u) {
      early = total;
    } else {
      EXPECT_GT(total, early * 3 / 4) << "births late in the cycle against " << early << " early";
    }
  }
}

// The GPU's step agrees with the CPU model for living, newly spawned and dead pieces, over a
// disc that moves fast enough to throw pieces off, for every material.
class DebrisModelAgreement : public GLTest, public ::testing::WithParamInterface<int> {};

TEST_P(DebrisModelAgreement, GpuStepMatchesTheModel) {
  const int row = GetParam();
  const float inertia = row == kSandDust ? 0.f : 1.f;  // one row with Inertia 0: scatter only
  Rig rig(160, 120);
  ASSERT_TRUE(rig.Ready());
  rig.Set("Material", MaterialOption(row));
  rig.Set("Debris", 0.5f);  // births spread over the frames
  rig.Set("Inertia", inertia);

  Agreement total;
  double x = 0.2;
  for (int n = 0; n < 30; ++n) {
    rig.Disc(x, 0.45 + 0.1 * std::sin(n * 0.2), 0.22);
    x += 0.9 / 60.0;
    rig.Frame();
    if (n < 8 || n % 2 != 1) continue;
    const std::vector<Piece> before = rig.State(false), after = rig.State(true);
    const StepInputs in = rig.LastStepInputs(row, 0.5f, inertia, 1.f, 1.f);
    const Agreement a = CompareStep(before, after, in, std::string(kRowNames[row]) + " frame " + std::to_string(n));
    total.living += a.living;
    total.spawned += a.spawned;
    total.dead += a.dead;
    total.skipped += a.skipped;
    if (inertia == 0.f) {
      for (const Piece& p : after) {
        if (p.s[2][2] > 0.5) {
          EXPECT_EQ(p.s[3][1], 0.0) << "Inertia 0 gives no depth velocity";
        }
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(total.living, 20) << "too few living pieces compared";
  EXPECT_GT(total.spawned, 2) << "too few births compared";
  EXPECT_GT(total.dead, 2);
  EXPECT_LT(total.skipped, (total.living + total.spawned + total.dead) / 4) << "too many close calls";
}

INSTANTIATE_TEST_SUITE_P(EveryMaterial, DebrisModelAgreement, ::testing::Range(0, 10),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string n = kRowNames[info.param];
                           for (char& c : n)
                             if (c == ' ') c = '_';
                           return n;
                         });

// Pieces placed by hand on an empty picture (no body, no births), one frame, then what a
// user would see, and the model's agreement.
struct Placed {
  const char* name;
  int row;
  float collide, ground;
  double x, y, vx, vy, gravity;
  int frames;
  // Checked on the piece after the frames.
  bool (*check)(Piece& p, double fy);
  const char* expectation;
};

TEST_F(DebrisSim, DebrisPlacedPiecesMeetFloorWallsAndFrameEdges) {
  const Placed cases[] = {
      {"floor bounce", kSolid, 1, 1, 0.5, 0.05, 0, -1.0, 4.9, 1,
       [](Piece& p, double fy) { return std::fabs(p.y() - fy) < 1e-6 && p.vy() > 0.3 && p.life() > 0; },
       "lands on the floor and bounces up"},
      {"no ground", kSolid, 1, 0, 0.5, 0.05, 0, -1.0, 4.9, 1,
       [](Piece& p, double fy) { return p.y() < fy && p.vy() < 0; }, "falls through"},
      {"no ground, dies below -0.2", kSolid, 1, 0, 0.5, -0.19, 0, -1.0, 4.9, 1,
       [](Piece& p, double) { return p.life() == 0; }, "dies"},
      {"Collide 0", kSolid, 0, 1, 0.5, 0.05, 0, -1.0, 4.9, 1,
       [](Piece& p, double fy) { return p.y() < fy && p.vy() < 0; }, "no floor"},
      {"Light", kLight, 1, 1, 0.5, 0.05, 0, -1.0, 4.9, 1,
       [](Piece& p, double fy) { return p.y() < fy && p.vy() < 0; }, "no floor"},
      {"Light at the wall", kLight, 1, 1, 0.005, 0.5, -1.0, 0, 0, 1,
       [](Piece& p, double) { return p.x() < 0 && p.vx() < 0; }, "no wall"},
      {"left wall", kFragment, 1, 1, 0.005, 0.5, -1.0, 0, 0.03, 1,
       [](Piece& p, double) { return p.x() == 0 && p.vx() > 0 && p.vx() < 0.3; }, "bounces off the side"},
      {"right wall, Collide 0", kFragment, 0, 1, 0.995, 0.5, 1.0, 0, 0.03, 1,
       [](Piece& p, double) { return p.x() > 1; }, "passes the side"},
      {"Gas Fire", kGasFire, 1, 1, 0.5, 0.02, 0, 0, -0.9, 20,
       [](Piece& p, double) { return p.y() > 0.05 && p.vy() > 0; }, "rises, no floor"},
      {"settled", kSolid, 1, 1, 0.5, 0.0, 0.3, 0, 4.9, 30,
       [](Piece& p, double fy) {
         return std::fabs(p.y() - fy) < 1e-6 && p.vy() == 0 && std::fabs(p.vx()) < 0.02 && p.life() > 0;
       },
       "lies on the floor and slides to a stop"},
      {"above the top", kGasFire, 1, 1, 0.5, 1.34, 0, 1.0, -0.9, 1,
       [](Piece& p, double) { return p.life() == 0; }, "dies"},
  };
  for (const Placed& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(128, 96);
    ASSERT_TRUE(rig.Ready());
    rig.Disc(0.5, 0.5, 0.0);  // empty picture: nothing to collide with, nothing to spawn from
    rig.Set("Material", MaterialOption(c.row));
    rig.Set("Debris", 1.f);
    rig.Set("Collide", c.collide);
    rig.Set("Ground", c.ground);
    rig.Frame();  // makes the state

    const double size = 0.0625;  // exact in single precision
    std::vector<Piece> pieces(96);
    Piece& p = pieces[40];
    p.x() = c.x;
    p.y() = c.y;
    p.vx() = c.vx;
    p.vy() = c.vy;
    p.life() = 1.0;
    p.s[1][1] = c.gravity;
    p.s[2][0] = size;
    p.s[2][3] = 1.4;  // long-lived
    rig.SetState(pieces);
    for (int n = 0; n < c.frames; ++n) {
      const std::vector<Piece> before = rig.State(true);
      rig.Frame();
      const StepInputs in = rig.LastStepInputs(c.row, 1.f, 1.f, c.collide, c.ground);
      double closest = 0;
      const Piece cpu = Step(40, before[40], in, &closest);
      const Piece gpu = rig.State(true)[40];
      for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 4; ++k)
          EXPECT_NEAR(gpu.s[s][k], cpu.s[s][k], 1e-4 + 1e-4 * std::fabs(cpu.s[s][k]))
              << "frame " << n << " " << kStageField[s][k];
    }
    Piece after = rig.State(true)[40];
    const double fy = 0.03 + size * 0.5;
    EXPECT_TRUE(c.check(after, fy))
        << c.expectation << ": x " << after.x() << " y " << after.y() << " vx " << after.vx() << " vy "
        << after.vy() << " life " << after.life();
    EXPECT_EQ(Living(rig.State(true)), after.life() > 0 ? 1 : 0) << "no piece born on an empty picture";
  }
}

// Material "None" or Debris 0: no debris pass runs, the output is the one without the layer, and
// the pieces stay as they were until the layer comes back.
TEST_F(DebrisSim, DebrisOffLeavesTheOutputAndFreezesThePieces) {
  // Two instances fed the same frames; the reference never has the layer on.
  Rig rig(128, 96), plain(128, 96);
  ASSERT_TRUE(rig.Ready());
  ASSERT_TRUE(plain.Ready());
  rig.Set("Material", MaterialOption(kFragment));
  rig.Set("Debris", 1.f);
  for (int n = 0; n < 16; ++n) {
    for (Rig* r : {&rig, &plain}) {
      r->Disc(0.2 + 0.9 * n / 60.0, 0.5, 0.22);
      r->Frame();
    }
  }
  const std::vector<Piece> frozen = rig.State(true);
  const unsigned counter = rig.Layer().FrameCounter();
  ASSERT_GT(Living(frozen), 0);

  struct Off {
    const char* name;
    float material, debris;
  } offs[] = {{"None", 0.f, 1.f}, {"Debris 0", MaterialOption(kFragment), 0.f},
              {"Debris 0.001", MaterialOption(kFragment), 0.001f}};
  for (const Off& o : offs) {
    SCOPED_TRACE(o.name);
    rig.Set("Material", o.material);
    rig.Set("Debris", o.debris);
    for (Rig* r : {&rig, &plain}) {
      r->Disc(0.5, 0.5, 0.22);
      r->Frame();
    }
    const std::vector<fxtest::RGBA> out = rig.Target().Read(), in = plain.Target().Read();
    ASSERT_EQ(out.size(), in.size());
    int differ = 0;
    for (size_t k = 0; k < out.size(); ++k)
      differ += std::fabs(out[k].r - in[k].r) + std::fabs(out[k].g - in[k].g) + std::fabs(out[k].a - in[k].a) > 0.f;
    EXPECT_EQ(differ, 0) << "pixels unlike the layer-less output";
    EXPECT_EQ(rig.Layer().FrameCounter(), counter);
    const std::vector<Piece> now = rig.State(true);
    for (int i = 0; i < 96; ++i)
      for (int s = 0; s < 4; ++s)
        for (int c = 0; c < 4; ++c) ASSERT_EQ(now[i].s[s][c], frozen[i].s[s][c]) << "piece " << i;
  }
  rig.Set("Material", MaterialOption(kFragment));
  rig.Set("Debris", 1.f);
  rig.Frame();
  EXPECT_EQ(rig.Layer().FrameCounter(), counter + 1);
  const std::vector<Piece> before = rig.State(false);
  for (int i = 0; i < 96; ++i) EXPECT_EQ(before[i].s[1][0], frozen[i].s[1][0]) << "continues from where it was";
}

// At full size into an 8-bit host framebuffer the main pass draws straight into the host's
// framebuffer and the composite only the tiles with something of the debris over it; that must
// be, bit for bit, what the long way draws (the main pass into the debris picture, every output
// pixel by the composite). A host framebuffer of another kind (half floats here) keeps the long
// way and shows the same picture to within one 8-bit step (its steps are finer).
TEST_F(DebrisSim, DebrisOverTheHostPictureDrawsWhatTheLongWayDraws) {
  for (const int row : {kSolid, kGasFire}) {
    SCOPED_TRACE(kRowNames[row]);
    Rig shortWay(160, 96), longWay(160, 96), halfFloat(160, 96, true, GL_RGBA16F);
    ASSERT_TRUE(shortWay.Ready() && longWay.Ready() && halfFloat.Ready());
    longWay.Effect().DrawDebrisOverCopy(true);
    Rig* rigs[3] = {&shortWay, &longWay, &halfFloat};
    for (Rig* r : rigs) {
      r->Set("Material", MaterialOption(row));
      r->Set("Debris", 1.f);
    }
    int differ = 0, apart = 0, shown = 0;
    for (int n = 0; n < 30; ++n) {
      for (Rig* r : rigs) {
        r->Disc(0.2 + 0.9 * n / 60.0, 0.45, 0.22);
        r->Frame();
      }
      const std::vector<fxtest::RGBA> a = shortWay.Target().Read(), b = longWay.Target().Read(),
                                      c = halfFloat.Target().Read();
      for (size_t k = 0; k < a.size(); ++k) {
        const float d[4] = {a[k].r - b[k].r, a[k].g - b[k].g, a[k].b - b[k].b, a[k].a - b[k].a};
        const float e[4] = {a[k].r - c[k].r, a[k].g - c[k].g, a[k].b - c[k].b, a[k].a - c[k].a};
        bool same = true, near = true;
        for (int ch = 0; ch < 4; ++ch) {
          same = same && d[ch] == 0.f;
          near = near && std::fabs(e[ch]) <= 1.01f / 255.f;
        }
        differ += !same;
        apart += !near;
      }
    }
    EXPECT_EQ(differ, 0) << "pixels unlike the long way's";
    EXPECT_EQ(apart, 0) << "pixels of the half-float output more than one step away";
    EXPECT_TRUE(shortWay.Effect().DebrisDrewOverHost());
    EXPECT_FALSE(longWay.Effect().DebrisDrewOverHost());
    EXPECT_FALSE(halfFloat.Effect().DebrisDrewOverHost());
    // The pieces must show, or the comparison says little: off the disc (the last one, with a
    // margin of two pixels) the input is transparent.
    const std::vector<fxtest::RGBA> out = shortWay.Target().Read();
    const double cx = 0.2 + 0.9 * 29 / 60.0, cy = 0.45, r = 0.22 + 2.0 / 96.0;
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 160; ++x) {
        const double dx = ((x + 0.5) / 160.0 - cx) * 160.0 / 96.0, dy = (y + 0.5) / 96.0 - cy;
        shown += dx * dx + dy * dy > r * r && out[static_cast<size_t>(y) * 160 + x].a > 0.f;
      }
    EXPECT_GT(Living(shortWay.State()), 5);
    EXPECT_GT(shown, 50);
  }
}

// A host whose framebuffer draws into its second colour buffer and reads from its first: the
// copy for the layer must take the picture from the buffer drawn (the output equals the long
// way's bit for bit) and leave the host's read and draw buffers as they were.
TEST_F(DebrisSim, DebrisOverTheHostReadsTheBufferDrawnAndKeepsTheHostsReadBuffer) {
  Rig shortWay(160, 96), longWay(160, 96);
  ASSERT_TRUE(shortWay.Ready() && longWay.Ready());
  longWay.Effect().DrawDebrisOverCopy(true);
  const GLuint hostFbo = shortWay.Target().fbo;
  GLuint drawn = 0;
  glGenTextures(1, &drawn);
  glBindTexture(GL_TEXTURE_2D, drawn);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 160, 96, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, drawn, 0);
  const GLenum buffers[1] = {GL_COLOR_ATTACHMENT1};
  glDrawBuffers(1, buffers);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  for (Rig* r : {&shortWay, &longWay}) {
    r->Set("Material", MaterialOption(kSolid));
    r->Set("Debris", 1.f);
  }
  int differ = 0;
  for (int n = 0; n < 20; ++n) {
    for (Rig* r : {&shortWay, &longWay}) {
      r->Disc(0.2 + 0.9 * n / 60.0, 0.45, 0.22);
      r->Frame();
    }
    const std::vector<fxtest::RGBA> a = fxtest::ReadTexture(drawn, 160, 96), b = longWay.Target().Read();
    for (size_t k = 0; k < a.size(); ++k)
      differ += a[k].r != b[k].r || a[k].g != b[k].g || a[k].b != b[k].b || a[k].a != b[k].a;
  }
  EXPECT_EQ(differ, 0) << "pixels unlike the long way's";
  EXPECT_TRUE(shortWay.Effect().DebrisDrewOverHost());
  EXPECT_GT(Living(shortWay.State()), 5);
  glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
  GLint read = 0, draw = 0;
  glGetIntegerv(GL_READ_BUFFER, &read);
  glGetIntegerv(GL_DRAW_BUFFER0, &draw);
  EXPECT_EQ(read, GL_COLOR_ATTACHMENT0);
  EXPECT_EQ(draw, GL_COLOR_ATTACHMENT1);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteTextures(1, &drawn);
  EXPECT_EQ(fxtest::TakeGLErrors(), "");
}

// Births need a motion history of at least 0.3 (every effect of the framework has the motion
// field): a still body gives birth to nothing, not even drips from its underside.
TEST_F(DebrisSim, StillBodyGivesBirthToNothing) {
  for (int row : {kWater, kSparks}) {
    SCOPED_TRACE(kRowNames[row]);
    Rig rig(128, 96);
    ASSERT_TRUE(rig.Ready());
    rig.Disc(0.5, 0.55, 0.25);
    for (int n = 0; n < 20; ++n) rig.Frame();  // the fields settle on the still picture first
    rig.Set("Material", MaterialOption(row));
    rig.Set("Debris", 1.f);
    int births = 0;
    for (int n = 0; n < 12; ++n) {
      rig.Frame();
      for (const Piece& p : rig.State(true)) births += p.s[2][2] > 0.5;
    }
    EXPECT_EQ(births, 0);
    EXPECT_EQ(Living(rig.State(true)), 0);
  }
}

// The layer's programs are compiled at GL initialisation: switching the layer on with a
// parameter links nothing in that frame (its textures are still made on first use).
// The atlas capture: in the frame a piece is born, its tile takes the square of the effect picture
// around its birth point (half-side its size, x over the aspect); every other tile keeps exactly
// what it held. A moving disc, frames until some pieces are born while older tiles are full.
TEST_F(DebrisSim, AtlasTilesOfNewPiecesCutTheirSquareAndTheOthersAreKept) {
  Rig rig(160, 120);
  ASSERT_TRUE(rig.Ready());
  rig.Set("Material", MaterialOption(kSolid));
  rig.Set("Debris", 1.f);
  const double aspect = 160.0 / 120.0;
  int bornChecked = 0, keptChecked = 0;
  for (int n = 0; n < 40 && (bornChecked < 2 || keptChecked < 2); ++n) {
    const Tex before = Tex::Read(rig.Layer().AtlasTexture(true));
    rig.Disc(0.2 + 0.9 * n / 60.0, 0.5, 0.25);
    rig.Frame();
    const std::vector<Piece> state = rig.State(true);
    const Tex after = Tex::Read(rig.Layer().AtlasTexture(true));
    const Tex picture = Tex::Read(rig.Effect().DebrisPicture().Texture());
    ASSERT_EQ(after.w, 384);
    ASSERT_EQ(after.h, 256);
    for (int i = 0; i < 96; ++i) {
      const bool born = state[i].s[2][2] >= 0.5;
      bool full = false;
      for (int y = 32 * (i / 12); y < 32 * (i / 12 + 1); ++y)
        for (int x = 32 * (i % 12); x < 32 * (i % 12 + 1); ++x) {
          const RGBA got = after.Fetch(x, y);
          if (born) {
            const double lx = ((x % 32) + 0.5) / 16.0 - 1.0, ly = ((y % 32) + 0.5) / 16.0 - 1.0;
            double want[4];
            picture.Sample(state[i].s[0][0] + lx * state[i].s[2][0] / aspect, state[i].s[0][1] + ly * state[i].s[2][0],
                           want);
            const float diff = std::max({std::fabs(got.r - static_cast<float>(want[0])), std::fabs(got.g - static_cast<float>(want[1])),
                                         std::fabs(got.b - static_cast<float>(want[2])), std::fabs(got.a - static_cast<float>(want[3]))});
            ASSERT_LE(diff, 2.5f / 255.f) << "piece " << i << " born in frame " << n << " at texel " << x << "," << y;
          } else if (before.w == after.w && before.h == after.h) {  // not in the layer's first frame
            const RGBA was = before.Fetch(x, y);
            ASSERT_TRUE(got.r == was.r && got.g == was.g && got.b == was.b && got.a == was.a)
                << "piece " << i << " not born in frame " << n << ": texel " << x << "," << y << " changed";
          }
          full = full || got.a > 0.f;
        }
      if (born && full) ++bornChecked;
      if (!born && full && before.w == after.w) ++keptChecked;
    }
  }
  EXPECT_GE(bornChecked, 2) << "tiles cut from the picture";
  EXPECT_GE(keptChecked, 2) << "full tiles carried over";
}

TEST_F(DebrisSim, SwitchingTheLayerOnCompilesNothing) {
  Rig rig(128, 96);
  ASSERT_TRUE(rig.Ready());
  rig.Set("Debris", 0.f);
  for (int n = 0; n < 4; ++n) {
    rig.Disc(0.2 + 0.05 * n, 0.5, 0.22);
    rig.Frame();
  }
  rig.Set("Material", MaterialOption(kSparks));
  rig.Set("Debris", 1.f);
  const uint64_t linked = ffglex::Counters().programsLinked.load();
  const unsigned counter = rig.Layer().FrameCounter();
  rig.Disc(0.45, 0.5, 0.22);
  rig.Frame();
  EXPECT_EQ(rig.Layer().FrameCounter(), counter + 1) << "the layer ran";
  EXPECT_EQ(ffglex::Counters().programsLinked.load(), linked);
}

// A change of render size keeps every piece and only re-acquires the picture target.
TEST_F(DebrisSim, DebrisRenderSizeChangeKeepsThePieces) {
  Rig rig(160, 120);
  ASSERT_TRUE(rig.Ready());
  rig.Set("Material", MaterialOption(kSolid));
  rig.Set("Debris", 1.f);
  rig.Moving(24, 0.2, 0.9);
  const std::vector<Piece> before = rig.State(true);
  ASSERT_GT(Living(before), 0);
  const GLuint s0 = rig.Layer().StageTexture(0, true), atlas = rig.Layer().AtlasTexture(true);

  rig.Set("Render_Scale", 3.f);  // 50%: render size 80 x 60
  rig.Set("Debris", 0.0015f);    // hardly any births
  rig.Disc(0.6, 0.5, 0.22);
  rig.Frame();
  EXPECT_EQ(rig.Effect().DebrisPicture().entry->width, 80);
  EXPECT_TRUE(rig.Effect().ScaledTargetHandle().Empty()) << "debris at 50% takes no scaled target";
  const std::vector<Piece> after = rig.State(true);
  EXPECT_TRUE(rig.Layer().StageTexture(0, false) == s0 || rig.Layer().StageTexture(0, true) == s0);
  EXPECT_TRUE(rig.Layer().AtlasTexture(false) == atlas || rig.Layer().AtlasTexture(true) == atlas);
  for (int i = 0; i < 96; ++i) {
    if (before[i].s[1][0] <= 0.0 || before[i].s[0][1] < -0.1) continue;
    // A piece that its own velocity carries out of the picture in this frame dies as it should.
    const double x = before[i].s[0][0] + before[i].s[0][2] / 60.0;
    const double y = before[i].s[0][1] + before[i].s[0][3] / 60.0;
    if (x < -0.2 || x > 1.2 || y > 1.35) continue;
    EXPECT_GT(after[i].s[1][0], 0.0) << "piece " << i << " lost";
    EXPECT_NEAR(after[i].s[1][0], before[i].s[1][0], 0.05) << "piece " << i;
  }
}

// Strict renders through the command-line host, over the keyed walkers clip in "Person" scope:
// every material at full and at half render scale (one test each, so they can run in parallel).
class DebrisHostRender : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(DebrisHostRender, Strict) {
  const char* material = std::get<0>(GetParam());
  const char* scale = std::get<1>(GetParam());
  const std::string host = std::string(FX_BIN_DIR) + "/ffglhost";
  const std::string plugin = std::string(FX_PLUGIN_DIR) + "/CellMarker.so";
  const std::string clip = std::string(FX_SOURCE_DIR) + "/data/walkers-keyed-384x288.mkv";
  const std::string cmd = "'" + host + "' render --plugin '" + plugin + "' --input '" + clip +
                          "' --size 128x96 --frames 10 --strict --no-progress --no-output" +
                          " --set Scope=Person --set Debris=1 --set 'Material=" + material +
                          "' --set Render_Scale=" + scale + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

INSTANTIATE_TEST_SUITE_P(EveryMaterial, DebrisHostRender,
                         ::testing::Combine(::testing::Values("Auto", "Fragment", "Solid", "Leaf Paper", "Water",
                                                              "Viscous", "Gas Fire", "Light", "Sparks", "Sand Dust",
                                                              "Digital"),
                                            ::testing::Values("Full", "50%")),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, const char*>>& info) {
                           std::string n = std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                           for (char& c : n)
                             if (c == ' ') c = '_';
                             else if (c == '%') c = 'p';
                           return n;
                         });

}  // namespace
}  // namespace debristest
