// The physics program's neighbour spread reads velocity and soft mask from a packed copy of the
// physics and mask fields. At any point, a read of the copy must give exactly what the two
// reads of the fields give there, filtering included.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "shaders/Passes.h"
#include "fields/FieldShaders.h"
#include "tests/support/ShaderHarness.h"

namespace {

using fxtest::Vec4;

// Reads the copy and the two fields at uv moved by `shift` texels; writes the copy's values and
// those of the fields side by side: (copy.rg - phys.rg, copy.b - field.g, 0) must be 0 exactly.
const char* const kCompareFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D packedTex;
uniform vec2 fieldTexel;
uniform vec2 shift;

void main() {
  vec2 q = uv + shift * fieldTexel;
  vec4 n = texture(packedTex, q);
  fragColor = vec4(n.rg - texture(physTex, q).rg, n.b - texture(fieldTex, q).g, 0.0);
}
)";

float Value(int x, int y, int salt) {
  return static_cast<float>((x * 37 + y * 101 + salt * 13) % 97) / 97.f - 0.3f * static_cast<float>(salt & 1);
}

TEST(NeighbourPack, CopyReadsAsTheFieldsAtAnyPoint) {
  std::string error;
  if (!fxtest::EnsureGLContext(&error)) GTEST_SKIP() << error;
  constexpr int kW = 36, kH = 20;
  fxtest::ShaderHarness pack, check;
  ASSERT_TRUE(pack.Initialise(kW, kH));
  ASSERT_TRUE(check.Initialise(kW, kH));
  std::vector<float> field, phys;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      field.insert(field.end(), {Value(x, y, 0), Value(x, y, 1), Value(x, y, 2), Value(x, y, 3)});
      phys.insert(phys.end(), {Value(x, y, 5), Value(x, y, 6), Value(x, y, 7), Value(x, y, 8)});
    }
  }
  const GLuint fieldTex = pack.MakeTexture(kW, kH, field);
  const GLuint physTex = pack.MakeTexture(kW, kH, phys);
  const GLuint packProgram = fxtest::BuildProgram(fx::kFullscreenVS, fx::kNeighbourPackFS);
  ASSERT_NE(packProgram, 0u);
  std::vector<Vec4> packed;
  ASSERT_TRUE(pack.Run(packProgram, fxtest::Inputs().Bind("fieldTex", fieldTex).Bind("physTex", physTex),
                       &packed));
  std::vector<float> packedFloats;
  for (const Vec4& v : packed) packedFloats.insert(packedFloats.end(), v.begin(), v.end());
  const GLuint packedTex = check.MakeTexture(kW, kH, packedFloats);

  const GLuint compareProgram = fxtest::BuildProgram(fx::kFullscreenVS, kCompareFS);
  ASSERT_NE(compareProgram, 0u);
  // The spread's own points (radius 2.5 texels), points between texels and beyond the edges.
  const float shifts[][2] = {{2.5f, 0.f}, {1.7678f, 1.7678f}, {0.f, -2.5f}, {-1.7678f, 1.7678f},
                             {0.25f, 0.75f}, {-40.f, 3.3f}, {0.f, 0.f}};
  for (const auto& s : shifts) {
    SCOPED_TRACE(testing::Message() << "shift " << s[0] << ", " << s[1]);
    std::vector<Vec4> out;
    ASSERT_TRUE(check.Run(compareProgram,
                          fxtest::Inputs()
                              .Bind("fieldTex", fieldTex)
                              .Bind("physTex", physTex)
                              .Bind("packedTex", packedTex)
                              .Set("fieldTexel", {1.f / kW, 1.f / kH})
                              .Set("shift", {s[0], s[1]}),
                          &out));
    int differing = 0;
    for (const Vec4& v : out) {
      if (v[0] != 0.f || v[1] != 0.f || v[2] != 0.f) ++differing;
    }
    EXPECT_EQ(differing, 0);
  }
  glDeleteProgram(packProgram);
  glDeleteProgram(compareProgram);
  pack.Release();
  check.Release();
}

}  // namespace
