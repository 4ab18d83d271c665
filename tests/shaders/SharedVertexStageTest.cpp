// Programs whose vertex text has no uniforms share one separable vertex program per context and
// are drawn through a pipeline: which texts share, that such a program draws exactly what the
// same texts linked as one program draw, that the binding puts program and pipeline back, and
// that the shared stage goes with the last program that holds it. A vertex stage with uniforms
// is shared on request, and its uniforms are set through the programs that use it, in both
// stages where both declare one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/MainBlocks.h"
#include "host/Scoped.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"
#include "shaders/Passes.h"
#include "tests/support/GLTest.h"
#include "tests/support/ShaderHarness.h"

namespace {

// The sharing happens on the software renderer only; elsewhere these tests have nothing to see.
class SharedVertexStage : public fxtest::GLTest {
 protected:
  void SetUp() override {
    fxtest::GLTest::SetUp();
    if (!ffglex::RendererWantsSharedVertexStage()) GTEST_SKIP() << "vertex stages are not shared on this renderer";
  }
};

TEST_F(SharedVertexStage, OnlyAFixedVertexStageWithoutAGeometryStageIsShared) {
  const struct {
    const char* what;
    std::string vertex, geometry;
    bool shared;
  } cases[] = {
      {"fullscreen stage", fx::kFullscreenVS, "", true},
      {"stage with uniforms (the blocks')", fxmain::kBlockVS, "", false},
      {"with a geometry stage", fx::kFullscreenVS, "#version 410 core\nvoid main() {}\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ffglex::SharesVertexStage(c.vertex, c.geometry), c.shared) << c.what;
}

// Filtered reads between texels and constants the compiler folds from a loop: where a separate
// build could round differently from a linked one.
std::string Fragment(float gain) {
  return "#version 410 core\nin vec2 uv;\nout vec4 fragColor;\nuniform sampler2D src;\n"
         "void main() {\n  vec4 s = vec4(0.0);\n  float n = 0.0;\n"
         "  for (int i = -3; i <= 3; ++i) {\n    float w = exp(-float(i * i) / 6.0);\n"
         "    s += texture(src, uv + vec2(float(i) * 0.37 / 61.0, 0.0)) * w;\n    n += w;\n  }\n"
         "  fragColor = s / n * " + std::to_string(gain) + " + vec4(uv, 0.0, 0.0);\n}\n";
}

// The same texts as one linked program, as the cache builds programs that do not share.
GLuint LinkWhole(const std::string& fragment) {
  const std::string fs = ffglex::RendererWantsDiscardPath() ? ffglex::WithDiscardPath(fragment) : fragment;
  return fxtest::BuildProgram(fx::kFullscreenVS, fs, nullptr);
}

TEST_F(SharedVertexStage, DrawsWhatTheLinkedProgramDrawsAndPutsTheBindingsBack) {
  constexpr int kW = 61, kH = 37;
  std::vector<fxtest::RGBA> px;
  for (int i = 0; i < 29 * 17; ++i)
    px.push_back(fxtest::RGBA{(i * 37 % 101) / 100.f, (i * 53 % 89) / 88.f, (i % 7) / 6.f, 1.f});
  fxtest::Texture src = fxtest::Texture::FromPixels(29, 17, px);
  ffglex::FFGLScreenQuad quad;
  ASSERT_TRUE(quad.Initialise());
  const size_t before = ffglex::SharedVertexStageCount();

  ffglex::FFGLShader programs[2];
  for (int k = 0; k < 2; ++k) ASSERT_TRUE(programs[k].Compile(fx::kFullscreenVS, Fragment(0.5f + k)));
  EXPECT_EQ(ffglex::SharedVertexStageCount(), before + 1) << "one vertex program for both";
  for (const auto& p : programs) EXPECT_NE(p.GetPipeline(), 0u);

  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    std::vector<fxtest::RGBA> out[2];
    for (int whole = 0; whole < 2; ++whole) {
      fxtest::HostTarget target(kW, kH, GL_RGBA32F);
      const GLuint linked = whole ? LinkWhole(Fragment(0.5f + k)) : 0;
      {
        ffglex::ScopedFBOBinding fbo(target.fbo);
        ffglex::ScopedViewport viewport(0, 0, kW, kH);
        ffglex::Scoped2DTextureBinding unit(0, src.id);
        if (whole) {
          ffglex::ScopedShaderBinding bound(linked);
          quad.Draw();
        } else {
          programs[k].Set("src", 0);
          ffglex::ScopedShaderBinding bound(programs[k]);
          GLint current = -1, pipeline = -1;
          glGetIntegerv(GL_CURRENT_PROGRAM, &current);
          glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
          EXPECT_EQ(current, 0);
          EXPECT_EQ(static_cast<GLuint>(pipeline), programs[k].GetPipeline());
          quad.Draw();
        }
      }
      if (linked) glDeleteProgram(linked);
      out[whole] = target.Read();
    }
    ASSERT_EQ(out[0].size(), out[1].size());
    EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(fxtest::RGBA)), 0)
        << "the pipeline's pixels differ from the linked program's";
    GLint current = -1, pipeline = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(pipeline, 0);
  }

  const GLuint pipeline = programs[0].GetPipeline();
  programs[0].FreeGLResources();
  EXPECT_FALSE(glIsProgramPipeline(pipeline));
  EXPECT_EQ(ffglex::SharedVertexStageCount(), before + 1) << "still held by the other program";
  programs[1].FreeGLResources();
  EXPECT_EQ(ffglex::SharedVertexStageCount(), before);
  quad.Release();
  EXPECT_EQ(fxtest::TakeGLErrors(), "");
}

// Draws a program over a 61x37 float target reading `src` on unit 0; the pixels.
std::vector<fxtest::RGBA> DrawWith(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, GLuint src) {
  fxtest::HostTarget target(61, 37, GL_RGBA32F);
  {
    ffglex::ScopedFBOBinding fbo(target.fbo);
    ffglex::ScopedViewport viewport(0, 0, 61, 37);
    ffglex::Scoped2DTextureBinding unit(0, src);
    ffglex::ScopedShaderBinding bound(program);
    quad.Draw();
  }
  return target.Read();
}

TEST_F(SharedVertexStage, AStageWithUniformsIsSharedOnRequestAndSetReachesBothStages) {
  // `offset` is declared in both stages: one uniform of a whole program, two of a pipeline's.
  const std::string vertex =
      "#version 410 core\nlayout(location = 0) in vec4 vPosition;\nlayout(location = 1) in vec2 vUV;\n"
      "uniform vec2 scale;\nuniform vec2 offset;\nout vec2 uv;\n"
      "void main() { gl_Position = vPosition; uv = vUV * scale + offset; }\n";
  auto fragment = [](int k) {
    return "#version 410 core\nin vec2 uv;\nout vec4 fragColor;\nuniform sampler2D src;\nuniform vec2 offset;\n"
           "void main() { fragColor = texture(src, uv) * " + std::to_string(k + 1) + ".0 + vec4(offset, uv); }\n";
  };
  std::vector<fxtest::RGBA> px;
  for (int i = 0; i < 13 * 11; ++i) px.push_back(fxtest::RGBA{(i % 13) / 12.f, (i / 13) / 10.f, 0.5f, 1.f});
  fxtest::Texture src = fxtest::Texture::FromPixels(13, 11, px);
  ffglex::FFGLScreenQuad quad;
  ASSERT_TRUE(quad.Initialise());
  const size_t before = ffglex::SharedVertexStageCount();
  ffglex::FFGLShader shared[2], whole[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(shared[k].CompileSharingVertexStage(vertex, fragment(k)));
    ASSERT_TRUE(whole[k].Compile(vertex, fragment(k)));
    EXPECT_NE(shared[k].GetPipeline(), 0u);
    EXPECT_EQ(whole[k].GetPipeline(), 0u) << "the same texts asked for whole are another program";
  }
  EXPECT_EQ(ffglex::SharedVertexStageCount(), before + 1);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    // Each draw sets the vertex stage's uniforms first, as the callers of the shared stage do.
    for (ffglex::FFGLShader* p : {&shared[k], &whole[k]}) {
      p->Set("src", 0);
      p->Set("scale", 0.5f + 0.25f * k, 0.75f);
      p->Set("offset", 0.125f * k, 0.0625f);
    }
    const std::vector<fxtest::RGBA> a = DrawWith(shared[k], quad, src.id), b = DrawWith(whole[k], quad, src.id);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(fxtest::RGBA)), 0);
  }
  for (int k = 0; k < 2; ++k) {
    shared[k].FreeGLResources();
    whole[k].FreeGLResources();
  }
  EXPECT_EQ(ffglex::SharedVertexStageCount(), before);
  quad.Release();
  EXPECT_EQ(fxtest::TakeGLErrors(), "");
}

}  // namespace
