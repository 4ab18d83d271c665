// The common library and the safe-math block evaluated on the GPU: each case is a GLSL
// expression written into one texel of a float target and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "shaders/Assembly.h"
#include "tests/support/ShaderHarness.h"

namespace {

using fxtest::Inputs;
using fxtest::Vec4;

struct Case {
  const char* expr;  // vec4 expression; uv is the texel's picture coordinate
  Vec4 want;
};

class Library : public fxtest::ShaderTest {
 protected:
  // Texel i (rows from the bottom) of the target gets vec4(exprs[i]). The text goes through the
  // assembly like an effect, so built-in names in the expressions reach the safe forms.
  GLuint Program(const std::vector<std::string>& exprs, const std::string& helpers = "") {
    std::string text = helpers + "\nvec4 probeCase(int i, vec2 uv) {\n";
    for (size_t i = 0; i < exprs.size(); ++i) {
      text += "    if (i == " + std::to_string(i) + ") return vec4(" + exprs[i] + ");\n";
    }
    text += "    return vec4(0.0);\n}\n"
            "void main() {\n"
            "    ivec2 px = ivec2(gl_FragCoord.xy);\n"
            "    fragColor = probeCase(px.y * " + std::to_string(harness.Width()) + " + px.x, i_uv / maxUV);\n"
            "}\n";
    return harness.Compile(fxtest::NoOwnParamNames(true),
                           fxshaders::AssembleMain(text, fxshaders::Switches{}));
  }

  std::vector<Vec4> Run(GLuint program, const Inputs& inputs = {}) {
    std::vector<Vec4> out;
    EXPECT_TRUE(harness.Run(program, inputs, &out)) << "GL error during the draw";
    return out;
  }

  // Compiles the cases, draws once and compares each texel with its expected value.
  void Check(const std::vector<Case>& cases, float tolerance, const Inputs& inputs = {},
             const std::string& helpers = "") {
    std::vector<std::string> exprs;
    for (const Case& c : cases) exprs.push_back(c.expr);
    const GLuint program = Program(exprs, helpers);
    ASSERT_NE(program, 0u);
    const std::vector<Vec4> got = Run(program, inputs);
    ASSERT_GE(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(got[i][k], cases[i].want[k], tolerance)
            << cases[i].expr << " component " << k;
      }
    }
  }
};

// --- safe math -----------------------------------------------------------------------------

TEST_F(Library, SafeMathGuardsEdgeInputs) {
  Check({{"normalize(vec3(0.0)), 0.0", {0.f, 0.f, 1.f, 0.f}},
         {"normalize(vec2(0.0)), normalize(vec2(3.0, 4.0))", {0.f, 0.f, 0.6f, 0.8f}},
         {"normalize(vec4(0.0))", {0.f, 0.f, 0.f, 0.f}},
         {"atan(0.0, 0.0), atan(1.0, -1.0), atan(1.0), atan(-0.0, 0.0)",
          {0.f, 2.35619449f, 0.78539816f, 0.f}},
         // Equal edges: a step at the edge.
         {"smoothstep(0.5, 0.5, 0.49), smoothstep(0.5, 0.5, 0.5), smoothstep(0.5, 0.5, 0.51), "
          "smoothstep(0.0, 1.0, 0.25)",
          {0.f, 1.f, 1.f, 0.15625f}},
         {"smoothstep(0.0, 2.0, vec3(-1.0, 1.0, 3.0)), 0.0", {0.f, 0.5f, 1.f, 0.f}},
         {"smoothstep(vec3(0.0, 1.0, 0.0), vec3(1.0, 1.0, 4.0), vec3(0.5, 1.0, 1.0)), 0.0",
          {0.5f, 1.f, 0.15625f, 0.f}},
         {"sqrt(-4.0), sqrt(vec3(-1.0, 4.0, 9.0))", {0.f, 0.f, 2.f, 3.f}},
         {"log(-1.0) / 69.0775528, log2(0.0) / 99.6578428, log(vec3(1.0)).x, log2(vec3(8.0)).y",
          {-1.f, -1.f, 0.f, 3.f}}},
        1e-5f);
}

TEST_F(Library, SafePowWorksOnTheFloorForNegativeBases) {
  // pow(-8, 0.5) is pow(1e-30, 0.5) = 1e-15; the results are scaled to compare them.
  Check({{"pow(-8.0, 0.5) * 1e15, pow(-1.0, -0.5) * 1e-15, pow(2.0, 3.0), pow(0.0, 2.0)",
          {1.f, 1.f, 8.f, 0.f}},
         {"pow(vec2(-1.0, 4.0), vec2(0.5, 0.5)) * vec2(1e15, 1.0), "
          "pow(vec2(9.0, -9.0), vec2(0.5, 2.0))",
          {1.f, 2.f, 3.f, 0.f}}},
        1e-4f);
}

// --- output helpers ------------------------------------------------------------------------

TEST_F(Library, SafePMRemovesNaNInfinityAndExcessColour) {
  const std::string nan = "uintBitsToFloat(0x7fc00000u)";
  const std::string inf = "uintBitsToFloat(0x7f800000u)";
  const std::string ninf = "uintBitsToFloat(0xff800000u)";
  const std::string c1 = "safePM(vec4(" + nan + ", 0.2, 0.2, 0.5))";
  const std::string c2 = "safePM(vec4(0.2, 0.2, 0.2, " + inf + "))";
  const std::string c3 = "safePM(vec4(0.2, " + ninf + ", 0.2, 0.5))";
  Check({{"safePM(vec4(0.8, 0.2, 0.2, 0.5))", {0.5f, 0.2f, 0.2f, 0.5f}},
         {"safePM(vec4(2.0, -1.0, 0.3, 1.5))", {1.f, 0.f, 0.3f, 1.f}},
         {c1.c_str(), {0.f, 0.f, 0.f, 0.f}},
         {c2.c_str(), {0.f, 0.f, 0.f, 0.f}},
         {c3.c_str(), {0.f, 0.f, 0.f, 0.f}}},
        1e-6f);
}

TEST_F(Library, Grad4HitsItsEndStopsExactly) {
  const char* stops = "vec3(0.1, 0.2, 0.3), vec3(0.7, 0.1, 0.9), vec3(0.3, 0.3, 0.3), vec3(0.9, 0.6, 0.7)";
  const std::string at = std::string("grad4(%, ") + stops + "), 0.0";
  auto expr = [&](const char* t) {
    std::string e = at;
    return e.replace(e.find('%'), 1, t);
  };
  const std::vector<std::string> exprs = {expr("-1.0"), expr("0.0"), expr("1.0"), expr("2.0"),
                                          expr("0.5")};
  const GLuint program = Program(exprs);
  ASSERT_NE(program, 0u);
  const std::vector<Vec4> got = Run(program);
  const Vec4 a = {0.1f, 0.2f, 0.3f, 0.f}, d = {0.9f, 0.6f, 0.7f, 0.f};
  EXPECT_EQ(got[0], a);
  EXPECT_EQ(got[1], a);
  EXPECT_EQ(got[2], d);
  EXPECT_EQ(got[3], d);
  // The middle is halfway between the second and third stops.
  EXPECT_NEAR(got[4][0], 0.5f, 1e-6f);
  EXPECT_NEAR(got[4][1], 0.2f, 1e-6f);
  EXPECT_NEAR(got[4][2], 0.6f, 1e-6f);
}

TEST_F(Library, ColourHelpers) {
  Check({{"hex(0x336699), 1.0", {0.2f, 0.4f, 0.6f, 1.f}},
         {"outPM(vec3(2.0, 0.5, -1.0), 0.5)", {0.5f, 0.25f, 0.f, 0.5f}},
         {"over(vec4(0.2, 0.0, 0.0, 0.5), vec4(0.0, 0.4, 0.0, 1.0))", {0.2f, 0.2f, 0.f, 1.f}},
         // An overlay on a transparent pixel keeps its own straight colour.
         {"hudProbe(vec3(0.9), 0.0, vec4(0.25, 0.5, 0.0, 0.5))", {0.5f, 1.f, 0.f, 0.5f}},
         {"hudProbe(vec3(0.2), 1.0, vec4(0.0))", {0.2f, 0.2f, 0.2f, 1.f}},
         {"brandScreen(vec4(0.1, 0.2, 0.3, 0.4), uv)", {0.1f, 0.2f, 0.3f, 0.4f}},
         {"toUV(toP(vec2(0.3, 0.7))), toP(vec2(1.0)).x, PX() * 16.0", {0.3f, 0.7f, 1.f, 1.f}},
         {"rot2(PI * 0.5) * vec2(1.0, 0.0), luma(vec3(1.0)), TAU / PI", {0.f, 1.f, 1.f, 2.f}}},
        1e-5f,
        {},
        "vec4 hudProbe(vec3 c, float a, vec4 hud) { hudOver(c, a, hud); return vec4(c, a); }\n");
}

// --- hashes and noise ----------------------------------------------------------------------

// Minimum and maximum of each channel over the target.
std::pair<Vec4, Vec4> Range(const std::vector<Vec4>& values) {
  Vec4 lo, hi;
  lo.fill(1e30f);
  hi.fill(-1e30f);
  for (const Vec4& v : values) {
    for (int k = 0; k < 4; ++k) {
      lo[k] = std::min(lo[k], v[k]);
      hi[k] = std::max(hi[k], v[k]);
    }
  }
  return {lo, hi};
}

class Noise : public Library {
 protected:
  void SetUp() override {
    Library::SetUp();
    harness.Release();
    ASSERT_TRUE(harness.Initialise(64, 64));
  }

  // Every texel evaluates expr at P, a spread of large, small, negative and fractional inputs.
  std::pair<Vec4, Vec4> RangeOf(const std::string& expr) {
    const std::string effect =
        "void main() {\n"
        "    vec2 uv = i_uv / maxUV;\n"
        "    vec2 P = (uv - 0.5) * vec2(4000.0, 3000.0) + uv * 0.37;\n"
        "    fragColor = vec4(" + expr + ");\n"
        "}\n";
    const GLuint program = harness.Compile(fxtest::NoOwnParamNames(true),
                                           fxshaders::AssembleMain(effect, fxshaders::Switches{}));
    EXPECT_NE(program, 0u);
    return Range(Run(program));
  }
};

TEST_F(Noise, HashesStayInTheUnitIntervalAndSpreadOverIt) {
  for (const char* expr : {"hash11(P.x), hash21(P), hash22(P)", "hash32(P), hash11(P.y * 0.01)",
                           "hash21(P * 1e-3), hash22(-P * 7.3), hash11(-P.x * 1e-2)"}) {
    const auto range = RangeOf(expr);
    for (int k = 0; k < 4; ++k) {
      EXPECT_GE(range.first[k], 0.f) << expr << " component " << k;
      EXPECT_LT(range.second[k], 1.f) << expr << " component " << k;
      EXPECT_LT(range.first[k], 0.05f) << expr << " component " << k << " does not spread";
      EXPECT_GT(range.second[k], 0.95f) << expr << " component " << k << " does not spread";
    }
  }
}

TEST_F(Noise, FractalSumsStayInTheirRange) {
  const auto fbm = RangeOf("fbm2(P * 0.01), fbm2(P), fbm2(-P * 3.7 + 1e4), vnoise(P * 0.05)");
  for (int k = 0; k < 4; ++k) {
    EXPECT_GE(fbm.first[k], 0.f) << k;
    EXPECT_LE(fbm.second[k], 1.f) << k;
    EXPECT_GT(fbm.second[k] - fbm.first[k], 0.3f) << k << " is nearly constant";
  }
  const auto simplex = RangeOf("snoise(vec3(P * 0.01, 0.5)), snoise(vec3(-P.yx * 0.003, P.x * 0.002)), "
                               "fbm3(vec3(P * 0.01, 1.0)), 0.0");
  for (int k = 0; k < 2; ++k) {
    EXPECT_GE(simplex.first[k], -1.05f) << k;
    EXPECT_LE(simplex.second[k], 1.05f) << k;
    EXPECT_GT(simplex.second[k] - simplex.first[k], 1.0f) << k << " is nearly constant";
  }
  EXPECT_GE(simplex.first[2], 0.f);
  EXPECT_LE(simplex.second[2], 1.f);
}

TEST_F(Noise, SimplexNoiseIsContinuous) {
  // Difference quotients over a short step in a direction that changes from texel to texel: a
  // corner taken from the wrong simplex shows up as a jump far above the noise's slope.
  const auto slope = RangeOf(
      "abs(snoise(vec3(P * 0.004, 0.3)) - snoise(vec3(P * 0.004, 0.3) + 1e-3 * normalize(hash32(P) - 0.5))) * 1e3, "
      "abs(fbm3(vec3(P.yx * 0.002, 2.0)) - fbm3(vec3(P.yx * 0.002, 2.0) + 1e-3 * normalize(hash32(-P) - 0.5))) * 1e3, "
      "0.0, 0.0");
  EXPECT_LT(slope.second[0], 12.f);
  EXPECT_LT(slope.second[1], 12.f);
  EXPECT_GT(slope.second[0], 0.5f);
}

// --- accessors -----------------------------------------------------------------------------

TEST_F(Library, CellReadsStayInsideTheTexture) {
  // Texel (x, y) holds (x, y, 0, 1).
  auto grid = [&](int w, int h) {
    std::vector<float> v;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v.insert(v.end(), {float(x), float(y), 0.f, 1.f});
    return harness.MakeTexture(w, h, v, false);
  };
  Inputs in;
  in.Bind("preTex", grid(4, 2)).Bind("stateTex", grid(3, 5));
  Check({{"preCell(vec2(1.0))", {3.f, 1.f, 0.f, 1.f}},
         {"preCell(vec2(0.0))", {0.f, 0.f, 0.f, 1.f}},
         {"preCell(vec2(0.74, 0.49))", {2.f, 0.f, 0.f, 1.f}},
         {"preCell(vec2(7.0, -3.0))", {3.f, 0.f, 0.f, 1.f}},
         {"stateCell(vec2(1.0))", {2.f, 4.f, 0.f, 1.f}},
         {"stateCell(vec2(0.5, 0.5))", {1.f, 2.f, 0.f, 1.f}}},
        0.f, in);
}

TEST_F(Library, EchoAtOutsideZeroToThreeReadsTheOldest) {
  Inputs in;
  for (int i = 0; i < 4; ++i) {
    in.Bind("echoTex" + std::to_string(i), harness.MakeFlatTexture(1, 1, {10.f + i, 0.f, 0.f, 1.f}));
  }
  Check({{"echoAt(0, uv).r, echoAt(1, uv).r, echoAt(2, uv).r, echoAt(3, uv).r", {10.f, 11.f, 12.f, 13.f}},
         {"echoAt(4, uv).r, echoAt(-1, uv).r, echoAt(100, uv).r, 0.0", {13.f, 13.f, 13.f, 0.f}}},
        0.f, in);
}

struct MaskCase {
  Vec4 input;  // premultiplied input, the same everywhere
  float scope, source, key;
  float srcRGB, mask;  // expected: red of srcRGB, maskAt
};

TEST_F(Library, SrcRGBAndMaskOnCoveredAndTransparentInput) {
  const Vec4 faint = {5e-5f, 5e-5f, 5e-5f, 5e-5f};  // alpha below 1e-4, straight colour white
  const std::vector<MaskCase> cases = {
      // Black and unkeyed; with key 0 black alone would still key in halfway.
      {faint, 1.f, 1.f, 0.f, 0.f, 0.f},
      {faint, 1.f, 1.f, 0.12f, 0.f, 0.f},
      {faint, 1.f, 0.f, 0.12f, 0.f, 5e-5f},                  // alpha source: the alpha itself
      {faint, 0.f, 1.f, 0.12f, 0.f, 1.f},                    // full frame: 1 whatever the source
      {{0.f, 0.f, 0.f, 0.f}, 0.f, 0.f, 0.12f, 0.f, 1.f},
      {{0.4f, 0.4f, 0.4f, 0.5f}, 1.f, 1.f, 0.12f, 0.8f, 1.f},    // bright, covered: keyed in
      {{0.02f, 0.02f, 0.02f, 1.f}, 1.f, 1.f, 0.12f, 0.02f, 0.f}, // dark: keyed out
      {{0.06f, 0.06f, 0.06f, 0.5f}, 1.f, 1.f, 0.12f, 0.12f, 0.5f}, // luma at the key: halfway
      {{0.4f, 0.4f, 0.4f, 0.5f}, 1.f, 0.f, 0.12f, 0.8f, 0.5f},
  };
  const GLuint program = Program({"srcRGB(uv), maskAt(uv)"});
  ASSERT_NE(program, 0u);
  for (const MaskCase& c : cases) {
    Inputs in;
    in.Bind("inputTexture", harness.MakeFlatTexture(2, 2, c.input))
        .Set("Scope", {c.scope})
        .Set("Mask_Source", {c.source})
        .Set("Luma_Key", {c.key});
    const Vec4 got = Run(program, in)[0];
    const std::string label = "input alpha " + std::to_string(c.input[3]) + " scope " +
                              std::to_string(c.scope) + " source " + std::to_string(c.source) +
                              " key " + std::to_string(c.key);
    EXPECT_NEAR(got[0], c.srcRGB, 1e-5f) << label;
    EXPECT_NEAR(got[3], c.mask, 1e-5f) << label;
  }
}

// --- 3D look -------------------------------------------------------------------------------

TEST_F(Library, Vol3DLeavesAFlatKeyedFieldUnlit) {
  Inputs flat;
  flat.Bind("maskField", harness.MakeFlatTexture(8, 8, {1.f, 1.f, 1.f, 0.5f}))
      .Set("fieldTexel", {1.f / 8.f, 1.f / 8.f});
  Check({{"vol3D(vec3(0.3, 0.5, 0.7), uv, 1.0), 0.0", {0.3f, 0.5f, 0.7f, 0.f}},
         {"vol3D(vec3(0.9, 0.1, 0.0), uv, 0.6), 0.0", {0.9f, 0.1f, 0.f, 0.f}},
         {"vol3DPM(vec4(0.15, 0.25, 0.35, 0.5), uv, 1.0)", {0.15f, 0.25f, 0.35f, 0.5f}}},
        1e-5f, flat);

  // A slope in the mask lights the colour; amount 0.001 or less still returns it untouched.
  std::vector<float> ramp;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ramp.insert(ramp.end(), {1.f, x / 7.f, x / 7.f, 0.5f});
  Inputs sloped;
  sloped.Bind("maskField", harness.MakeTexture(8, 8, ramp)).Set("fieldTexel", {1.f / 8.f, 1.f / 8.f});
  const GLuint program = Program({"vol3D(vec3(0.3, 0.5, 0.7), vec2(0.5), 1.0), 0.0",
                                  "vol3D(vec3(0.3, 0.5, 0.7), vec2(0.5), 0.001), 0.0"});
  ASSERT_NE(program, 0u);
  const std::vector<Vec4> got = Run(program, sloped);
  EXPECT_GT(std::fabs(got[0][0] - 0.3f) + std::fabs(got[0][1] - 0.5f) + std::fabs(got[0][2] - 0.7f), 1e-2f);
  EXPECT_EQ(got[1], (Vec4{0.3f, 0.5f, 0.7f, 0.f}));
}

TEST_F(Library, Make3DOnATransparentPixelIsOnlyRimAndShadow) {
  // Wide blur 1 everywhere: far from the tube's level, so no rim; both shadows at full strength.
  Inputs inside;
  inside.Bind("maskField", harness.MakeFlatTexture(8, 8, {1.f, 1.f, 1.f, 0.5f}))
      .Set("fieldTexel", {1.f / 8.f, 1.f / 8.f});
  Check({{"make3DPM(vec4(0.0), uv, 0.9, 0.6, 2.0)", {0.f, 0.f, 0.f, 0.9f}},   // shadow capped at 0.9
         {"make3DPM(vec4(0.0), uv, 0.9, 0.6, 0.5)", {0.f, 0.f, 0.f, 0.45f}}},
        1e-5f, inside);

  // Wide blur on the tube's level: the rim shows, tinted grey since the input is transparent too.
  Inputs onRim;
  onRim.Bind("maskField", harness.MakeFlatTexture(8, 8, {1.f, 0.5f, 0.57f, 0.5f}))
      .Set("fieldTexel", {1.f / 8.f, 1.f / 8.f});
  // The tube's lumps vary over the picture, so all three read the same spot.
  const GLuint program = Program(
      {"make3DPM(vec4(0.0), vec2(0.4), 0.9, 0.6, 0.0)",
       "rimTube3(vec2(0.4), 0.6, 0.3 * vec3(0.6), 1.15 * vec3(0.6) + 0.05, vec3(1.0), 0.9, 0.35, 0.55)",
       "make3DPM(vec4(0.0), vec2(0.4), 0.9, 0.6, 100.0)"});
  ASSERT_NE(program, 0u);
  const std::vector<Vec4> got = Run(program, onRim);
  EXPECT_GT(got[1][3], 0.5f);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[0][k], got[1][k], 1e-5f) << k;
  // The tube is opaque here, so even a huge shadow stays hidden under it.
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[2][k], got[1][k], 1e-5f) << k;
}

}  // namespace
