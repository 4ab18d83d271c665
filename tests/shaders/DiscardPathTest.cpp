// The never-taken discard every fragment program gets (ffglex::WithDiscardPath): where it goes in
// the text, and that a program built through FFGLShader still writes every pixel it covers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/Scoped.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"
#include "shaders/Passes.h"
#include "tests/support/GLTest.h"

namespace {


// One text passed to WithDiscardPath and the text expected back, where the single "@" marks the
// spot kDiscardPathLine is inserted.
struct TextCase {
  const char* what;
  const char* text;
  const char* expected;  // nullptr: the text comes back unchanged
};

class DiscardPathText : public testing::TestWithParam<TextCase> {};

TEST_P(DiscardPathText, EndsTheEntryPointOnItsBraceLine) {
  const TextCase& c = GetParam();
  const std::string out = ffglex::WithDiscardPath(c.text);
  // The nullptr cases pass the text through untouched: the name inside a longer identifier, no
  // entry point, a declaration only, an unclosed body or comment, and empty text.
  if (!c.expected) {
    EXPECT_EQ(out, c.text) << c.what;
    return;
  }
  std::string expected = c.expected;
  // Only the first "@" is replaced. For example "{ o = vec4(1.0); @}" becomes the body followed by
  // the discard line, then the closing brace, all on the brace's own line.
  expected.replace(expected.find("@"), 1, ffglex::kDiscardPathLine);
  // With the newline-count check below, this also requires kDiscardPathLine to hold no '\n'.
  // Otherwise compile errors would point to shifted lines.
  EXPECT_EQ(out, expected) << c.what;
  // Compile errors name the lines of the text the effect wrote.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), std::count(c.text, c.text + std::string(c.text).size(), '\n'))
      << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiscardPathText,
    testing::Values(
        TextCase{"brace on the same line", "out vec4 o;\nvoid main() { o = vec4(1.0); }\n",
                 "out vec4 o;\nvoid main() { o = vec4(1.0); @}\n"},
        TextCase{"brace on the next line, blocks inside", "void main()\n{\n    if (a) { o = vec4(1.0); }\n}\n",
                 "void main()\n{\n    if (a) { o = vec4(1.0); }\n@}\n"},
        TextCase{"Windows line ends", "void main()\r\n{\r\n o = vec4(1.0);\r\n}\r\n",
                 "void main()\r\n{\r\n o = vec4(1.0);\r\n@}\r\n"},
        TextCase{"braces in comments", "void main() {\n  // a } here\n  /* and { } there\n } */ o = vec4(1.0);\n}\n",
                 "void main() {\n  // a } here\n  /* and { } there\n } */ o = vec4(1.0);\n@}\n"},
        TextCase{"a mention in a comment after the entry point",
                 "void main() { o = vec4(1.0); }\n// void main() is the entry point\n",
                 "void main() { o = vec4(1.0); @}\n// void main() is the entry point\n"},
        TextCase{"a function before the entry point", "void fxmain() { }\nvoid main() { fxmain(); }\n",
                 "void fxmain() { }\nvoid main() { fxmain(); @}\n"},
        TextCase{"the name inside a longer one", "void xvoid main() { }\n", nullptr},
        TextCase{"no entry point", "float f(float x) { return x; }\n", nullptr},
        TextCase{"a declaration only", "void main();\n", nullptr},
        TextCase{"a body never closed", "void main() { o = vec4(1.0);\n", nullptr},
        TextCase{"a comment never closed", "void main() { /* o = vec4(1.0); }\n", nullptr},
        TextCase{"empty", "", nullptr}));

// Every pixel of the viewport, the first row and column too, takes the program's colour: the
// discard never happens. Drawn twice, over two backgrounds, so that a kept background shows.
class DiscardPathDraw : public fxtest::GLTest {};

TEST_F(DiscardPathDraw, EveryPixelOfTheViewportIsWritten) {
  ffglex::FFGLShader program;
  ASSERT_TRUE(program.Compile(fx::kFullscreenVS,
                              "#version 410 core\nin vec2 uv;\nout vec4 fragColor;\n"
                              "void main()\n{\n    fragColor = vec4(uv, 0.25, 1.0);\n}\n"));
  ffglex::FFGLScreenQuad quad;
  ASSERT_TRUE(quad.Initialise());
  // Each pixel should get the uv of its centre: ((x + 0.5) / kW, (y + 0.5) / kH, 0.25, 1). For
  // example, pixel (0, 0) expects r = 0.5 / 37 and g = 0.5 / 23.
  constexpr int kW = 37, kH = 23;
  // Neither background has blue 0.25 or alpha 1, so any pixel the draw leaves alone fails the
  // check below.
  for (const fxtest::RGBA background : {fxtest::RGBA{1.f, 0.f, 1.f, 0.f}, fxtest::RGBA{0.f, 1.f, 0.f, 0.5f}}) {
    // A 32-bit float target keeps 0.25 and 1.0 exact and uv within the 1e-5 tolerance.
    fxtest::HostTarget target(kW, kH, GL_RGBA32F);
    target.Clear(background);
    {
      ffglex::ScopedFBOBinding fbo(target.fbo);
      ffglex::ScopedViewport viewport(0, 0, kW, kH);
      ffglex::ScopedShaderBinding bound(program);
      quad.Draw();
    }
    const std::vector<fxtest::RGBA> px = target.Read();
    int kept = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        // Rows are stored bottom-up, so pixel (x, y) is at index y * kW + x.
        const fxtest::RGBA& p = px[static_cast<size_t>(y) * kW + x];
        const bool written = p.b == 0.25f && p.a == 1.f && std::abs(p.r - (x + 0.5f) / kW) < 1e-5f &&
                             std::abs(p.g - (y + 0.5f) / kH) < 1e-5f;
        if (!written) ++kept;
      }
    }
    EXPECT_EQ(kept, 0) << "pixels that kept the background";
  }
  // The quad and the program free their GL objects here, while the fixture's context is still
  // current.
  quad.Release();
  program.FreeGLResources();
}

}  // namespace
