// Assembled effect programs compiled and linked as the host SDK does (effect header, one uniform
// per parameter, assembled text, effect vertex shader), and the main wrapper's layers drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shaders/Assembly.h"
#include "tests/support/ShaderHarness.h"

namespace {

using fxshaders::Switches;
using fxtest::Inputs;
using fxtest::Vec4;

// Sets the four layer switches in the order inertia, make3D, reveal, brand, which the case tables
// below rely on; any other field keeps the value Switches gives it.
Switches MakeSwitches(bool inertia, bool make3D, bool reveal, bool brand) {
  Switches s;
  s.genericInertia = inertia;
  s.make3D = make3D;
  s.motionReveal = reveal;
  s.brand = brand;
  return s;
}

class Programs : public fxtest::ShaderTest {};

// Reads the input through srcPM at the coordinate divided by maxUV, so with every layer at rest
// the output should equal the input texel.
const char* const kPassThrough = "void main() { fragColor = srcPM(i_uv / maxUV); }\n";

// One instantiation of the pass-through test; name becomes the test's suffix through the generator
// at the end of the suite, so each must be unique and a valid identifier.
struct ProgramCase {
  const char* name;
  bool ownMotionSens;  // CellMarker's parameter list, else the one with the motion parameters
  Switches switches;
};

class AssembledProgram : public fxtest::ShaderTest, public testing::WithParamInterface<ProgramCase> {};

TEST_P(AssembledProgram, CompilesLinksAndPassesTheInputThrough) {
  const ProgramCase& c = GetParam();
  // NoOwnParamNames takes make3D, so the 3D switch decides which parameter list the harness
  // declares.
  const std::vector<std::string> params =
      c.ownMotionSens ? fxtest::CellMarkerParamNames() : fxtest::NoOwnParamNames(c.switches.make3D);
  std::string log;
  const GLuint program = harness.Compile(params, fxshaders::AssembleMain(kPassThrough, c.switches), &log);
  ASSERT_NE(program, 0u) << log;

  // With every layer at rest the effect's own output arrives unchanged.
  std::vector<float> ramp;
  // A 16 by 16 ramp: texel (x, y) holds (x/32, y/32, 0.25, 0.5), stored row by row, so element 4 *
  // i + k is component k of texel i.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ramp.insert(ramp.end(), {x / 32.f, y / 32.f, 0.25f, 0.5f});
  Inputs in;
  in.Bind("inputTexture", harness.MakeTexture(16, 16, ramp, false)).Set("Scope", {1.f});
  std::vector<Vec4> out;
  ASSERT_TRUE(harness.Run(program, in, &out));
  // Texel i sits at x = i % 16, y = i / 16; texel 120 is (8, 7) and must read (0.25, 0.21875,
  // 0.25, 0.5). EXPECT_FLOAT_EQ allows only a few ULPs, so any filtering or half-texel shift
  // fails.
  for (int i : {0, 17, 120, 255}) {
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(out[i][k], ramp[4 * i + k]) << "texel " << i;
  }
}

// CellMarker, AllOff and Brand use the CellMarker parameter list, the other three the list without
// own parameters; between them each switch is both on and off.
INSTANTIATE_TEST_SUITE_P(
    Switches, AssembledProgram,
    testing::Values(ProgramCase{"CellMarker", true, MakeSwitches(true, true, false, false)},
                    ProgramCase{"NoOwnParams3D", false, MakeSwitches(true, true, true, false)},
                    ProgramCase{"NoOwnParamsFlat", false, MakeSwitches(true, false, true, false)},
                    ProgramCase{"AllOff", true, MakeSwitches(false, false, false, false)},
                    ProgramCase{"Brand", true, MakeSwitches(false, false, false, true)},
                    ProgramCase{"AllOn", false, MakeSwitches(true, true, true, true)}),
    [](const testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });

// --- pre and state programs ------------------------------------------------------------------

const char* const kMemoryEffect =
    "vec4 fxPre(vec2 uv) { return vec4(-1e6, 1e6, uv.x, sqrt(-1.0)); }\n"
    "vec4 fxState(vec2 uv) { return vec4(-1e6, 1e6, uv.y, 0.5); }\n"
    "void main() { fragColor = texture(inputTexture, i_uv); }\n";

// The expected values show the limits: fxPre's -1e6 and 1e6 come out as -65000 and 65000 and its
// NaN as 0, while the state program raises -1e6 to 0, caps 1e6 at 65000 and passes 0.5 through.
TEST_F(Programs, PreAndStateProgramsClampTheirFunction) {
  struct {
    std::string text;
    Vec4 atOrigin;  // texel (0, 0): uv (1/32, 1/32)
  } programs[] = {{fxshaders::AssemblePre(kMemoryEffect), {-65000.f, 65000.f, 1.f / 32.f, 0.f}},
                  {fxshaders::AssembleState(kMemoryEffect), {0.f, 65000.f, 1.f / 32.f, 0.5f}}};
  for (const auto& p : programs) {
    const GLuint program = harness.Compile(fxtest::CellMarkerParamNames(), p.text);
    ASSERT_NE(program, 0u);
    std::vector<Vec4> out;
    ASSERT_TRUE(harness.Run(program, {}, &out));
    // Only texel 0 is compared; its z is uv.x or uv.y, both 1/32 at that centre.
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(out[0][k], p.atOrigin[k]) << k;
  }
}

// --- wrapper layers --------------------------------------------------------------------------

struct InertiaCase {
  const char* what;
  float inertia;
  Vec4 spring;         // physField: ba is the spring displacement
  float pre;           // fxInertiaPre
  Vec4 lowPassed;      // inertiaField
  // The host's coordinate scale: the effect's i_uv runs to maxUV, so the expected output is the
  // shifted uv times these.
  float maxU, maxV;
  float shiftU, shiftV;  // expected displacement of the coordinate, in uv
};

class Inertia : public fxtest::ShaderTest, public testing::WithParamInterface<InertiaCase> {};

// The effect writes its coordinate, so the output shows the inertia layer's displacement directly,
// with the other layers off.
TEST_P(Inertia, DisplacesTheEffectCoordinate) {
  const InertiaCase& c = GetParam();
  // The effect writes the coordinate it reads.
  const std::string text = fxshaders::AssembleMain("void main() { fragColor = vec4(i_uv, 0.0, 1.0); }\n",
                                                   MakeSwitches(true, false, false, false));
  const GLuint program = harness.Compile(fxtest::CellMarkerParamNames(), text);
  ASSERT_NE(program, 0u);
  Inputs in;
  // Flat 4 by 4 fields make the displacement the same everywhere, whatever taps the kernel reads.
  in.Set("Inertia", {c.inertia})
      .Set("fxInertiaPre", {c.pre})
      .Bind("physField", harness.MakeFlatTexture(4, 4, c.spring))
      .Bind("inertiaField", harness.MakeFlatTexture(4, 4, c.lowPassed))
      .Set("maxUV", {c.maxU, c.maxV});
  std::vector<Vec4> out;
  ASSERT_TRUE(harness.Run(program, in, &out));
  for (int i : {0, 100, 255}) {
    // Texel centre in unscaled uv on the 16 by 16 target; texel 100 is (4, 6), so u = 0.28125 and
    // v = 0.40625.
    const float u = (i % 16 + 0.5f) / 16.f, v = (i / 16 + 0.5f) / 16.f;
    EXPECT_NEAR(out[i][0], (u - c.shiftU) * c.maxU, 1e-5f) << c.what << " texel " << i;
    EXPECT_NEAR(out[i][1], (v - c.shiftV) * c.maxV, 1e-5f) << c.what << " texel " << i;
  }
}

// In the capped case the spring's 0.05 is cut to 0.02 and scaled by Inertia 1.5, giving 0.03,
// while 0.001 at rest gives no shift; in the last case fxInertiaPre 1 takes the displacement from
// inertiaField's red and green, and its 0.03 in v meets the same 0.02 cap.
INSTANTIATE_TEST_SUITE_P(
    Cases, Inertia,
    testing::Values(
        InertiaCase{"inertia off", 0.f, {0, 0, 0.05f, 0}, 0.f, {}, 1.f, 1.f, 0.f, 0.f},
        InertiaCase{"at rest", 1.f, {0, 0, 0.001f, 0}, 0.f, {}, 1.f, 1.f, 0.f, 0.f},
        InertiaCase{"capped at 0.02", 1.5f, {0, 0, 0.05f, 0}, 0.f, {}, 1.f, 1.f, 0.03f, 0.f},
        InertiaCase{"in between", 1.f, {0, 0, 0.f, -0.01f}, 0.f, {}, 1.f, 1.f, 0.f, -0.01f},
        InertiaCase{"host coordinates", 1.f, {0, 0, 0.01f, 0.f}, 0.f, {}, 0.5f, 0.75f, 0.01f, 0.f},
        InertiaCase{"low-passed once per frame", 1.f, {}, 1.f, {0.f, 0.03f, 0, 0}, 1.f, 1.f, 0.f, 0.02f}));

struct LayerCase {
  const char* what;
  Switches switches;
  Inputs inputs;
  Vec4 want;
};

// The effect draws opaque red over an opaque blue input.
TEST_F(Programs, WrapperLayersFollowTheirParameters) {
  const GLuint blue = harness.MakeFlatTexture(4, 4, {0.f, 0.f, 1.f, 1.f});
  // A flat reveal field whose red channel is r; the cases use 0 and 1.
  auto reveal = [&](float r) { return harness.MakeFlatTexture(4, 4, {r, 0.f, 0.f, 1.f}); };
  // A flat, fully keyed field: the studio look's shadow only, under a transparent effect.
  const GLuint keyed = harness.MakeFlatTexture(4, 4, {1.f, 1.f, 1.f, 0.5f});
  // With Motion_Mode 0 the effect shows untouched; with mode 1 a reveal red of 0 shows the blue
  // input and 1 the effect, and Motion 0.5 over a zero field mixes the two halfway.
  const std::vector<LayerCase> cases = {
      {"reveal off", MakeSwitches(false, false, true, false),
       Inputs().Set("Motion_Mode", {0.f}).Set("Motion", {1.f}).Bind("revealField", reveal(0.f)),
       {1.f, 0.f, 0.f, 1.f}},
      {"still picture", MakeSwitches(false, false, true, false),
       Inputs().Set("Motion_Mode", {1.f}).Set("Motion", {1.f}).Bind("revealField", reveal(0.f)),
       {0.f, 0.f, 1.f, 1.f}},
      {"moving picture", MakeSwitches(false, false, true, false),
       Inputs().Set("Motion_Mode", {1.f}).Set("Motion", {1.f}).Bind("revealField", reveal(1.f)),
       {1.f, 0.f, 0.f, 1.f}},
      {"half strength", MakeSwitches(false, false, true, false),
       Inputs().Set("Motion_Mode", {1.f}).Set("Motion", {0.5f}).Bind("revealField", reveal(0.f)),
       {0.5f, 0.f, 0.5f, 1.f}},
      {"studio 3D on a transparent effect", MakeSwitches(false, true, false, false),
       Inputs().Set("Studio_3D", {1.f}).Set("fieldTexel", {0.25f, 0.25f}).Bind("maskField", keyed),
       {0.f, 0.f, 0.f, 0.63f}},
  };
  for (const LayerCase& c : cases) {
    // Only the studio case turns make3D on, and only it draws the transparent effect, so its
    // output is the shadow alone.
    const bool transparent = c.switches.make3D;
    const std::string effect = transparent ? "void main() { fragColor = vec4(0.0); }\n"
                                           : "void main() { fragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";
    const GLuint program = harness.Compile(fxtest::NoOwnParamNames(c.switches.make3D),
                                           fxshaders::AssembleMain(effect, c.switches));
    ASSERT_NE(program, 0u) << c.what;
    Inputs in = c.inputs;
    in.Bind("inputTexture", blue);
    std::vector<Vec4> out;
    ASSERT_TRUE(harness.Run(program, in, &out)) << c.what;
    // Every input is flat, so one texel stands for the whole output.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[37][k], c.want[k], 1e-5f) << c.what << " component " << k;
  }
}

}  // namespace

// --- failures --------------------------------------------------------------------------------

struct BrokenCase {
  const char* why;
  const char* effect;
};

class BrokenEffect : public fxtest::ShaderTest, public testing::WithParamInterface<BrokenCase> {};

// Compile must print the GL info log and the assembled source with numbered lines to stderr, which
// is captured around the call.
TEST_P(BrokenEffect, FailsToCompileWithLogAndNumberedSource) {
  const std::string text =
      fxshaders::AssembleMain(GetParam().effect, MakeSwitches(true, true, false, false));
  std::string log;
  testing::internal::CaptureStderr();
  const GLuint program = harness.Compile(fxtest::CellMarkerParamNames(), text, &log);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(program, 0u) << GetParam().why;
  EXPECT_FALSE(log.empty());
  EXPECT_NE(report.find(log), std::string::npos) << "the GL info log is reported";
  EXPECT_NE(report.find("    1| #version 410 core"), std::string::npos) << "the source is reported";
  // The inertia switch is on here, so its define must appear among the numbered source lines.
  EXPECT_NE(report.find("| #define FX_GENERIC_INERTIA 1"), std::string::npos);
}

// The first two differ from a working effect only by a second space before main or a commented
// copy of the entry line; every case must give program 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenEffect,
    testing::Values(
        BrokenCase{"no exact entry point", "void  main() { fragColor = vec4(1.0); }\n"},
        BrokenCase{"entry point taken by a comment", "// void main()\nvoid main() { fragColor = vec4(1.0); }\n"},
        BrokenCase{"log of a vec2", "void main() { fragColor = vec4(log(vec2(2.0)), 0.0, 1.0); }\n"},
        BrokenCase{"normalize of a float", "void main() { fragColor = vec4(normalize(2.0)); }\n"},
        BrokenCase{"atan of vectors", "void main() { fragColor = vec4(atan(vec2(1.0), vec2(2.0)), 0.0, 1.0); }\n"}));
