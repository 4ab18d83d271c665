// CellMarker's quiet blocks, where the main pass leaves the box loop out: every block of a still
// picture (no motion, so no box), and no block of a picture that flickers all over with every
// cell allowed a box. (That no box is lost in a quiet block is the reference frames' check.)
// And the box table's parts of cells: a pixel that visits only the boxes its part marks gets the
// same colour as with every box of its 3 x 3 cells visited. And the main pass without block
// classes: the plugin layer's own program, which is the full variant, over the whole picture.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/MainBlocks.h"
#include "effects/CellMarker.h"
#include "tests/cellmarker/DemoClock.h"
#include "tests/support/GLTest.h"

namespace {

using fxtest::GLTest;
using fxtest::HostTarget;
using fxtest::PluginRunner;
using fxtest::RGBA;
using fxtest::Texture;

TEST_F(GLTest, QuietBlocksAreThoseWithoutABoxInReach) {
  UseDemoClock();  // read once per process: the other tests of this program rely on it
  const int w = 128, h = 72, cols = fxmain::BlockCount(w), rows = fxmain::BlockCount(h);
  const struct {
    const char* name;
    bool flicker;
    float wantQuiet;
  } cases[] = {{"still picture", false, 1.f}, {"flicker everywhere", true, 0.f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginRunner run(std::make_unique<XEMA_CellMarker>());
    ASSERT_TRUE(run.Instantiate(w, h));
    ASSERT_TRUE(run.SetParam("Threshold", 0.02f));
    ASSERT_TRUE(run.SetParam("Amount", 1.f));
    ASSERT_TRUE(run.SetParam("Inertia", 0.f));
    Texture dark = Texture::Solid(w, h, RGBA{0.1f, 0.1f, 0.1f, 1.f});
    Texture light = Texture::Solid(w, h, RGBA{0.9f, 0.9f, 0.9f, 1.f});
    HostTarget target(w, h);
    for (int f = 0; f < 8; ++f) {
      ASSERT_EQ(run.Frame(c.flicker && f % 2 ? light : dark, target, f / 60.0), FF_SUCCESS);
      ASSERT_EQ(run.LastStateReport(), "");
    }
    const GLuint quiet = run.As<XEMA_CellMarker>()->QuietBlocksTexture();
    ASSERT_NE(quiet, 0u);
    GLint tw = 0;
    glBindTexture(GL_TEXTURE_2D, quiet);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glBindTexture(GL_TEXTURE_2D, 0);
    const std::vector<RGBA> px = fxtest::ReadTexture(quiet, tw, rows);
    for (int by = 0; by < rows; ++by)
      for (int bx = 0; bx < cols; ++bx)
        EXPECT_EQ(px[static_cast<size_t>(by * tw + bx)].r, c.wantQuiet) << "block " << bx << ", " << by;
  }
}

// A checkerboard that slides a few pixels a frame (motion in every cell, and a body that the
// inertia shifts) with a bright square crossing it.
std::vector<RGBA> SlidingBoard(int w, int h, int frame) {
  std::vector<RGBA> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int sx = x + 3 * frame;
      const bool on = ((sx / 7) + (y / 7)) % 2 == 0;
      const bool square = std::abs(x - (w / 4 + 6 * frame)) < h / 5 && std::abs(y - h / 2) < h / 5;
      const float v = square ? 0.95f : (on ? 0.7f : 0.15f);
      px[static_cast<size_t>(y) * w + x] = RGBA{v, 0.8f * v, 0.6f * v + 0.1f, 1.f};
    }
  }
  return px;
}

TEST_F(GLTest, PartsOfCellsDrawWhatTheWholeNeighbourhoodDraws) {
  UseDemoClock();
  const struct {
    const char* name;
    int w, h;
    float cell, inertia;
  } cases[] = {
      {"default cells, inertia", 240, 136, 0.06f, 2.f},
      {"smallest cells", 320, 180, 0.02f, 1.f},
      {"largest cells, tall picture", 120, 200, 0.2f, 2.f},
      {"wide picture, no inertia", 400, 100, 0.045f, 0.f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RGBA> out[2];
    for (int every = 0; every < 2; ++every) {
      PluginRunner run(std::make_unique<XEMA_CellMarker>());
      ASSERT_TRUE(run.Instantiate(c.w, c.h));
      run.As<XEMA_CellMarker>()->MarkEveryBoxForTests(every == 1);
      for (const auto& [name, value] : {std::pair<const char*, float>{"Threshold", 0.02f},
                                        {"Amount", 1.f},
                                        {"Lines", 1.f},
                                        {"Cell", c.cell},
                                        {"Inertia", c.inertia}})
        ASSERT_TRUE(run.SetParam(name, value));
      Texture input = Texture::FromPixels(c.w, c.h, SlidingBoard(c.w, c.h, 0));
      HostTarget target(c.w, c.h);
      for (int f = 0; f < 10; ++f) {
        input.Upload(SlidingBoard(c.w, c.h, f));
        ASSERT_EQ(run.Frame(input, target, f / 30.0), FF_SUCCESS);
      }
      out[every] = target.Read();
    }
    int differ = 0, boxed = 0;
    for (size_t i = 0; i < out[0].size(); ++i) {
      const RGBA& a = out[0][i];
      const RGBA& b = out[1][i];
      if (a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a) ++differ;
      // Borders and lines are white; the muted board never is.
      if (b.r > 0.99f && b.g > 0.99f && b.b > 0.99f) ++boxed;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(boxed, static_cast<int>(out[0].size() / 50)) << "the fixture draws few boxes";
  }
}

// Reaches the plugin layer's own program.
class PluginProgramCellMarker : public XEMA_CellMarker {
 public:
  GLuint PluginProgram() const { return shader.GetGLID(); }
};

TEST_F(GLTest, WithoutBlockClassesThePluginProgramDrawsTheSamePicture) {
  UseDemoClock();
  const int w = 240, h = 136;
  std::vector<RGBA> out[2];
  for (int without = 0; without < 2; ++without) {
    PluginRunner run(std::make_unique<PluginProgramCellMarker>());
    ASSERT_TRUE(run.Instantiate(w, h));
    auto& fx = *run.As<PluginProgramCellMarker>();
    // One program for both: the texts are the same, so the cache compiled them once.
    EXPECT_EQ(fx.PluginProgram(), fx.MainVariantProgram(0));
    fx.DrawMainWithoutBlocks(without == 1);
    for (const auto& [name, value] :
         {std::pair<const char*, float>{"Threshold", 0.02f}, {"Amount", 1.f}, {"Lines", 1.f}, {"Inertia", 2.f}})
      ASSERT_TRUE(run.SetParam(name, value));
    Texture input = Texture::FromPixels(w, h, SlidingBoard(w, h, 0));
    HostTarget target(w, h);
    for (int f = 0; f < 8; ++f) {
      input.Upload(SlidingBoard(w, h, f));
      ASSERT_EQ(run.Frame(input, target, f / 30.0), FF_SUCCESS);
      ASSERT_EQ(run.LastStateReport(), "");
    }
    out[without] = target.Read();
  }
  // The variants compute what the full program computes for their blocks, up to the rounding of
  // work they leave out: a level on a pixel here or there.
  int differ = 0, boxed = 0;
  float most = 0.f;
  for (size_t i = 0; i < out[0].size(); ++i) {
    const RGBA& a = out[0][i];
    const RGBA& b = out[1][i];
    const float d = std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b), std::fabs(a.a - b.a)});
    if (d > 0.f) ++differ;
    most = std::max(most, d);
    if (b.r > 0.99f && b.g > 0.99f && b.b > 0.99f) ++boxed;
  }
  EXPECT_LE(most, 1.5f / 255.f);
  EXPECT_LE(differ, static_cast<int>(out[0].size() / 10000));
  EXPECT_GT(boxed, static_cast<int>(out[0].size() / 50)) << "the fixture draws few boxes";
}

}  // namespace
