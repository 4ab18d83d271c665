// Helpers shared by the host tests: where the built plugins and ffglhost are, running ffglhost
// as a subprocess, and a fixture with a current headless GL context.
#pragma once

#include "tools/hostlib/EglContext.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace hosttest {

inline bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

inline std::string PluginPath(const std::string& name) { return std::string(FX_PLUGIN_DIR) + "/" + name + ".so"; }
inline std::string HostPath() { return std::string(FX_BIN_DIR) + "/ffglhost"; }

// Skips the test when the plugin has not been built (before the host SDK layer lands).
#define FX_REQUIRE_PLUGIN(path)                                              \
  do {                                                                       \
    if (!hosttest::FileExists(path)) GTEST_SKIP() << "not built: " << (path); \
  } while (0)

struct CommandResult {
  int exitCode = -1;  // -1: did not exit normally (crashed)
  std::string output;  // stdout and stderr together
};

// Runs a shell command line, collecting stdout and stderr.
inline CommandResult RunCommand(const std::string& command) {
  CommandResult r;
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  const int status = pclose(pipe);
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  return r;
}

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline CommandResult RunHost(const std::string& args) { return RunCommand(Quote(HostPath()) + " " + args); }

// A current OpenGL 4.1 core debug context for the duration of a test.
class GLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(context_.Create(4, 1, true, &error)) << error;
  }
  void TearDown() override { context_.Destroy(); }
  fxhost::EglContext context_;
};

}  // namespace hosttest
