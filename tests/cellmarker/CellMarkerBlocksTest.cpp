// CellMarker's quiet blocks, where the main pass leaves the box loop out: every block of a still
// picture (no motion, so no box), and no block of a picture that flickers all over with every
// cell allowed a box. (That no box is lost in a quiet block is the reference frames' check.)
#include <memory>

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

}  // namespace
