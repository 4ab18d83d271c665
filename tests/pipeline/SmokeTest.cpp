/*
 * Runs three frames of the cell-marker effect on a 64 by 48 solid input, checking that each
 * succeeds and leaves no GL state report.
 */
#include "effects/CellMarker.h"
#include "tests/support/GLTest.h"

namespace {
using fxtest::GLTest;

TEST_F(GLTest, CellMarkerRunsFrames) {
  fxtest::PluginRunner run(std::make_unique<XEMA_CellMarker>());
  ASSERT_TRUE(run.Instantiate(64, 48));
  auto input = fxtest::Texture::Solid(64, 48, {0.5f, 0.25f, 0.1f, 1.f});
  fxtest::HostTarget target(64, 48);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(run.Frame(input, target, i / 60.0), FF_SUCCESS);
    EXPECT_EQ(run.LastStateReport(), "");
  }
}
}  // namespace
