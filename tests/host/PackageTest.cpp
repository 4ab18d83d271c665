// The Linux release archive as CPack makes it from this build (tools/package.sh does the same in
// its own build tree): named after the project version, holding the plugin and the install note
// and nothing else, and the packed plugin (stripped on the way) still loads and reports that
// version.
#include "tests/host/HostTestUtil.h"
#include "tools/hostlib/PluginLibrary.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

using hosttest::Quote;

TEST(ReleaseArchive, HoldsThePluginAndItsNote) {
  const std::string build = std::string(FX_BIN_DIR) + "/..";
  if (!hosttest::FileExists(build + "/CPackConfig.cmake")) GTEST_SKIP() << "no CPack configuration";
  FX_REQUIRE_PLUGIN(hosttest::PluginPath("CellMarker"));
  const std::string dir = "/tmp/fx_package_" + std::to_string(getpid());
  const std::string version = std::to_string(FX_PROJECT_VERSION_MAJOR) + "." + std::to_string(FX_PROJECT_VERSION_MINOR);
  const std::string name = "CellMarker-" + version + "-linux-x86_64";

  const hosttest::CommandResult packed = hosttest::RunCommand(
      "cd " + Quote(build) + " && cpack --config CPackConfig.cmake -B " + Quote(dir + "/out"));
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  const std::string zip = dir + "/out/" + name + ".zip";
  ASSERT_TRUE(hosttest::FileExists(zip)) << packed.output;

  const hosttest::CommandResult listed = hosttest::RunCommand("mkdir -p " + Quote(dir + "/x") + " && cd " +
                                                              Quote(dir + "/x") + " && cmake -E tar tf " + Quote(zip));
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_EQ(listed.output, name + "/CellMarker.so\n" + name + "/INSTALL.txt\n");
  ASSERT_EQ(hosttest::RunCommand("cd " + Quote(dir + "/x") + " && cmake -E tar xf " + Quote(zip)).exitCode, 0);

  std::ifstream in(dir + "/x/" + name + "/INSTALL.txt");
  std::stringstream note;
  note << in.rdbuf();
  for (const char* says : {"CellMarker.so", "64-bit", "Restart the host", "\"Qvo CellMarker\""})
    EXPECT_NE(note.str().find(says), std::string::npos) << says << "\n" << note.str();
  EXPECT_NE(note.str().find("CellMarker " + version), std::string::npos) << note.str();

  fxhost::PluginLibrary lib;
  std::string error;
  fxhost::SetPluginLogEcho(false);
  ASSERT_TRUE(lib.Load(dir + "/x/" + name + "/CellMarker.so", &error)) << error;
  ASSERT_EQ(lib.Initialise(), FF_SUCCESS);
  fxhost::PluginInfo info;
  ASSERT_TRUE(lib.QueryInfo(&info, &error)) << error;
  EXPECT_EQ(info.name, "Qvo CellMarker");
  EXPECT_EQ(std::to_string(info.versionMajor) + "." + std::to_string(info.versionMinor), version);
  lib.Deinitialise();
  lib.Unload();
  fxhost::SetPluginLogEcho(true);
  if (!HasFailure()) hosttest::RunCommand("rm -rf " + Quote(dir));
}

}  // namespace
