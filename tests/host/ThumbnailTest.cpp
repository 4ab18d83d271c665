// CellMarker's stored thumbnail against the one tools/make-thumbnail.sh would make today from the
// effect itself, read back through `ffglhost info --thumbnail` (the two-step query of a host).
// When the effect's look changes, this fails until the picture is remade with the script.
#include "tests/host/HostTestUtil.h"
#include "tools/hostlib/Image.h"

#include <unistd.h>

namespace {

using hosttest::Quote;
using hosttest::RunHost;

class Thumbnail : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hosttest::FileExists(hosttest::HostPath())) GTEST_SKIP() << "ffglhost not built";
    dir_ = "/tmp/fx_thumbnail_" + std::to_string(getpid());
    ASSERT_EQ(hosttest::RunCommand("mkdir -p " + Quote(dir_)).exitCode, 0);
  }
  void TearDown() override {
    if (!dir_.empty() && !HasFailure()) hosttest::RunCommand("rm -rf " + Quote(dir_));
  }
  std::string dir_;
};

TEST_F(Thumbnail, StoredPictureIsWhatTheScriptMakesToday) {
  const std::string plugin = hosttest::PluginPath("CellMarker");
  FX_REQUIRE_PLUGIN(plugin);
  const std::string fresh = dir_ + "/fresh.png", stored = dir_ + "/stored.png";
  const hosttest::CommandResult made =
      hosttest::RunCommand("bash " + Quote(std::string(FX_SOURCE_DIR) + "/tools/make-thumbnail.sh") + " --build " +
                           Quote(std::string(FX_BIN_DIR) + "/..") + " --source - --png " + Quote(fresh));
  ASSERT_EQ(made.exitCode, 0) << made.output;

  const hosttest::CommandResult info = RunHost("info " + Quote(plugin) + " --strict --thumbnail " + Quote(stored));
  ASSERT_EQ(info.exitCode, 0) << info.output;
  EXPECT_NE(info.output.find("thumbnail:    160x120"), std::string::npos) << info.output;

  fxhost::RgbaImage a, b;
  std::string error;
  ASSERT_TRUE(fxhost::ReadPng(fresh, &a, &error)) << error;
  ASSERT_TRUE(fxhost::ReadPng(stored, &b, &error)) << error;
  ASSERT_EQ(a.width, 160);
  ASSERT_EQ(a.height, 120);
  // The render is reproducible (demo clock, fixed footage), so on one machine the two are equal.
  // Another Mesa or compiler may round a shade or move a box edge by a pixel: a pixel matches
  // within 8 steps, 99.5 % must match (about 100 pixels may not), mean difference at most 0.5
  // steps. Measured when this was set: two neighbouring frames of the same render differ in
  // 2.8 % of the pixels with a mean of 1.6 steps; other settings, in 11 % with a mean of 6.2.
  const fxhost::ImageDiff d = fxhost::CompareImages(a, b, 8);
  const bool close = d.maxDelta >= 0 && d.withinTolerance >= 0.995 && d.meanDelta <= 0.5;
  EXPECT_TRUE(close) << "the stored thumbnail differs from a fresh one (max " << d.maxDelta << " at (" << d.x << ","
                     << d.y << "), mean " << d.meanDelta << ", within 8: " << d.withinTolerance * 100.0
                     << "%); look at " << fresh << " and " << stored
                     << ", and if the new look is meant, run tools/make-thumbnail.sh";
}

TEST_F(Thumbnail, InfoWithoutAThumbnail) {
  const std::string plugin = hosttest::PluginPath("PassThrough");
  FX_REQUIRE_PLUGIN(plugin);
  const hosttest::CommandResult shown = RunHost("info --no-gl " + Quote(plugin));
  EXPECT_EQ(shown.exitCode, 0) << shown.output;
  EXPECT_NE(shown.output.find("thumbnail:    none"), std::string::npos) << shown.output;
  const std::string png = dir_ + "/none.png";
  const hosttest::CommandResult asked = RunHost("info --no-gl " + Quote(plugin) + " --thumbnail " + Quote(png));
  EXPECT_EQ(asked.exitCode, 1) << asked.output;
  EXPECT_NE(asked.output.find("no thumbnail"), std::string::npos) << asked.output;
  EXPECT_FALSE(hosttest::FileExists(png));
}

}  // namespace
