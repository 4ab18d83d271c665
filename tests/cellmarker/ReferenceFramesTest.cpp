// CellMarker's pictures against reference frames made by an earlier build
// (tools/make-reference-frames.sh): each case of tests/data/reference-frames/cases.txt is
// rendered again with the demo clock and compared frame by frame. Changes that only make the
// effect cheaper must keep the pictures: at most 0.01 % of the pixels may differ by more than
// 2 levels in a channel (floating-point rounding of the same arithmetic in another program
// order), and the mean difference stays below 0.01 levels. Difference pictures of failing frames
// are left beside the renders.
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/HostTestUtil.h"

namespace {

using hosttest::Quote;

struct Case {
  std::string name, options;
};

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

std::vector<Case> ReadCases(const std::string& dir) {
  std::vector<Case> cases;
  std::ifstream in(dir + "/cases.txt");
  std::string line;
  while (std::getline(in, line)) {
    const size_t bar = line.find('|');
    const std::string name = Trim(line.substr(0, bar));
    if (name.empty() || name[0] == '#' || bar == std::string::npos) continue;
    cases.push_back({name, Trim(line.substr(bar + 1))});
  }
  return cases;
}

TEST(ReferenceFrames, CellMarkerKeepsItsPictures) {
  if (!hosttest::FileExists(hosttest::HostPath())) GTEST_SKIP() << "ffglhost not built";
  const std::string plugin = hosttest::PluginPath("CellMarker");
  FX_REQUIRE_PLUGIN(plugin);
  const std::string refs = std::string(FX_SOURCE_DIR) + "/tests/data/reference-frames";
  const std::vector<Case> cases = ReadCases(refs);
  ASSERT_FALSE(cases.empty()) << "no cases in " << refs << "/cases.txt";

  const std::string out = std::string(FX_BIN_DIR) + "/reference-frames";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = out + "/" + c.name;
    // The options name footage relative to the source folder.
    const hosttest::CommandResult render = hosttest::RunCommand(
        "cd " + Quote(FX_SOURCE_DIR) + " && FX_DEMO_CLOCK=1 " + Quote(hosttest::HostPath()) +
        " render --plugin " + Quote(plugin) + " " + c.options +
        " --frames 8 --strict --no-progress --out " + Quote(dir + "/frame_%04d.png"));
    ASSERT_EQ(render.exitCode, 0) << render.output;
    const hosttest::CommandResult cmp = hosttest::RunHost(
        "compare " + Quote(refs + "/" + c.name + "/frame_%04d.png") + " " + Quote(dir + "/frame_%04d.png") +
        " --frames 8 --tolerance 2 --within 99.99 --mean 0.01 --diff " + Quote(dir + "/diff_%04d.png"));
    EXPECT_EQ(cmp.exitCode, 0) << cmp.output;
  }
}

}  // namespace
