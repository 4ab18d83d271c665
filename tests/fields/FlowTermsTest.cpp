// The physics program's flow window reads the tracking-signal differences from the flow-terms
// texture instead of taking them from the field at every window sample. For every texel of a
// rough field (a new value in every texel, so that filtering between texels matters) and every
// one of the 25 window offsets, the differences read from the flow-terms texture must be those
// the window takes directly: across x, across y and against the previous frame, also where the
// window reaches past the field's edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "shaders/Passes.h"
#include "fields/FieldShaders.h"
#include "tests/support/ShaderHarness.h"

namespace {

using fxtest::Vec4;

// For the window offset (i, j): the three differences taken directly, minus those read from the
// flow-terms texture at the same place, as the physics program reads them.
const char* const kWindowCheckFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fieldTex;
uniform sampler2D physVTex;
uniform sampler2D flowTerms;
uniform vec2 flowScale, flowOffset;
uniform vec2 fieldTexel;
uniform vec2 offset;

float sig(vec2 q) {
  vec4 f = texture(fieldTex, q);
  return 0.75 * f.g + 0.25 * f.a;
}
float prevSig(vec2 q) {
  vec4 v = texture(physVTex, q);
  return 0.75 * v.b + 0.25 * v.a;
}

void main() {
  vec2 e = fieldTexel;
  vec2 ex = vec2(e.x, 0.0);
  vec2 ey = vec2(0.0, e.y);
  vec2 q = uv + offset * 1.5 * e;
  vec3 direct = vec3(sig(q + ex) - sig(q - ex), sig(q + ey) - sig(q - ey), sig(q) - prevSig(q));
  vec3 table = texture(flowTerms, q * flowScale + flowOffset).rgb;
  fragColor = vec4(direct - table, max(abs(direct.x), max(abs(direct.y), abs(direct.z))));
}
)";

float Hash(int x, int y, int salt) {
  unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u ^
               static_cast<unsigned>(salt) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<float>(h & 0xffff) / 65535.f;
}

class FlowTerms : public testing::Test {};

TEST_F(FlowTerms, WindowReadsTheDifferencesItWouldTakeDirectly) {
  std::string error;
  if (!fxtest::EnsureGLContext(&error)) GTEST_SKIP() << error;
  constexpr int kW = 40, kH = 24;
  const int margin = fx::kFlowMargin;
  const int tw = kW + 2 * margin, th = kH + 2 * margin;

  fxtest::ShaderHarness terms, check;
  ASSERT_TRUE(terms.Initialise(tw, th));
  ASSERT_TRUE(check.Initialise(kW, kH));
  std::vector<float> field, spring;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // Field: (mask, soft blur, wide blur, luma); spring state: (velocity, previous soft
      // blur, previous luma).
      field.insert(field.end(), {Hash(x, y, 1), Hash(x, y, 2), Hash(x, y, 3), Hash(x, y, 4)});
      spring.insert(spring.end(), {0.f, 0.f, Hash(x, y, 5), Hash(x, y, 6)});
    }
  }
  const GLuint fieldTex = terms.MakeTexture(kW, kH, field);
  const GLuint springTex = terms.MakeTexture(kW, kH, spring);
  const GLuint termsProgram = fxtest::BuildProgram(fx::kFullscreenVS, fx::kFlowTermsFS);
  ASSERT_NE(termsProgram, 0u);
  std::vector<Vec4> table;
  ASSERT_TRUE(terms.Run(termsProgram, fxtest::Inputs()
                                          .Bind("fieldTex", fieldTex)
                                          .Bind("physVTex", springTex)
                                          .Set("fieldTexel", {1.f / kW, 1.f / kH})
                                          .Set("margin", {static_cast<float>(margin)}),
                        &table));
  std::vector<float> tableFloats;
  for (const Vec4& v : table) tableFloats.insert(tableFloats.end(), v.begin(), v.end());
  const GLuint tableTex = check.MakeTexture(tw, th, tableFloats);

  const GLuint checkProgram = fxtest::BuildProgram(fx::kFullscreenVS, kWindowCheckFS);
  ASSERT_NE(checkProgram, 0u);
  float worst = 0.f, largest = 0.f;
  for (int j = -2; j <= 2; ++j) {
    for (int i = -2; i <= 2; ++i) {
      std::vector<Vec4> out;
      ASSERT_TRUE(check.Run(checkProgram,
                            fxtest::Inputs()
                                .Bind("fieldTex", fieldTex)
                                .Bind("physVTex", springTex)
                                .Bind("flowTerms", tableTex)
                                .Set("fieldTexel", {1.f / kW, 1.f / kH})
                                .Set("flowScale", {static_cast<float>(kW) / tw, static_cast<float>(kH) / th})
                                .Set("flowOffset", {static_cast<float>(margin) / tw,
                                                    static_cast<float>(margin) / th})
                                .Set("offset", {static_cast<float>(i), static_cast<float>(j)}),
                            &out));
      for (const Vec4& v : out) {
        worst = std::max({worst, std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
        largest = std::max(largest, v[3]);
      }
    }
  }
  // Differences of signals in 0..1 agree to float rounding (the window's own sample
  // coordinates carry more than that); the field is rough enough for them to be large.
  EXPECT_LT(worst, 2e-5f);
  EXPECT_GT(largest, 0.5f);
  glDeleteProgram(termsProgram);
  glDeleteProgram(checkProgram);
  terms.Release();
  check.Release();
}

}  // namespace
