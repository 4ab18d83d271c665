// The pass timing report: one line of averaged GPU times per 30 render calls of all instances
// together, written only when switched on.
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "diag/PassTimer.h"
#include "effects/CellMarker.h"
#include "host/GLCounters.h"
#include "tests/support/GLTest.h"

namespace {
using fxtest::GLTest;
using fxtest::HostTarget;
using fxtest::PluginRunner;
using fxtest::Texture;

class PassTimer : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    out_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    input_ = Texture::Solid(32, 32, {0.5f, 0.5f, 0.5f, 1.f});
    target_.reset(new HostTarget(32, 32));
    a_.reset(new PluginRunner(std::make_unique<XEMA_CellMarker>()));
    b_.reset(new PluginRunner(std::make_unique<XEMA_CellMarker>()));
    ASSERT_TRUE(a_->Instantiate(32, 32));
    ASSERT_TRUE(b_->Instantiate(32, 32));
  }
  void TearDown() override {
    passtimer::SetEnabledForTesting(false, nullptr);
    a_.reset();
    b_.reset();
    target_.reset();
    input_.Release();
    if (out_) std::fclose(out_);
    GLTest::TearDown();
  }

  void Frames(PluginRunner& r, int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(r.Frame(input_, *target_, frame_ / 60.0), FF_SUCCESS);
      ASSERT_EQ(r.LastStateReport(), "");
      ++frame_;
    }
  }
  // Switches the timer on with the output in the temporary file, and lines the process-wide
  // report count up with a multiple of 30, so that the next line comes after 30 more reports.
  void EnableAligned() {
    passtimer::SetEnabledForTesting(true, out_);
    const int pending = (30 - passtimer::ReportCountForTesting() % 30) % 30;
    Frames(*a_, pending);
    std::fflush(out_);
    Lines();  // drop what the alignment wrote
  }
  std::vector<std::string> Lines() {
    std::fflush(out_);
    std::vector<std::string> lines;
    std::rewind(out_);
    char buf[512];
    while (std::fgets(buf, sizeof buf, out_)) lines.push_back(buf);
    // Start afresh for the next read.
    std::fclose(out_);
    out_ = std::tmpfile();
    passtimer::SetEnabledForTesting(passtimer::Enabled(), out_);
    return lines;
  }

  std::FILE* out_ = nullptr;
  Texture input_;
  std::unique_ptr<HostTarget> target_;
  std::unique_ptr<PluginRunner> a_, b_;
  int frame_ = 0;
};

TEST_F(PassTimer, OffWritesNothingAndMakesNoQueries) {
  passtimer::SetEnabledForTesting(false, out_);
  const uint64_t queries = ffglex::SnapshotCounters().queriesCreated;
  const int reports = passtimer::ReportCountForTesting();
  Frames(*a_, 31);
  Frames(*b_, 31);
  EXPECT_EQ(ffglex::SnapshotCounters().queriesCreated, queries);
  EXPECT_EQ(passtimer::ReportCountForTesting(), reports);
  EXPECT_TRUE(Lines().empty());
}

double Value(const std::string& line, const std::string& name) {
  const std::regex field(" " + name + " ([0-9]+\\.[0-9]{3})");
  std::smatch m;
  if (!std::regex_search(line, m, field)) return -1.0;
  return std::stod(m[1].str());
}

TEST_F(PassTimer, LineFormatAndCadence) {
  EnableAligned();
  Frames(*a_, 29);
  EXPECT_TRUE(Lines().empty()) << "a line before the 30th report";
  Frames(*a_, 1);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The eight stages exactly, as scripts read them; the finer split on its own line.
  const std::regex format(
      "passes ms: stab [0-9]+\\.[0-9]{3} fields [0-9]+\\.[0-9]{3} hist [0-9]+\\.[0-9]{3} "
      "pre [0-9]+\\.[0-9]{3} state [0-9]+\\.[0-9]{3} main [0-9]+\\.[0-9]{3} blit [0-9]+\\.[0-9]{3} "
      "debris [0-9]+\\.[0-9]{3}\n");
  EXPECT_TRUE(std::regex_match(lines[0], format)) << lines[0];
  const std::regex detail(
      "passes detail ms: mask_motion [0-9]+\\.[0-9]{3} physics [0-9]+\\.[0-9]{3} cells [0-9]+\\.[0-9]{3} "
      "blocks [0-9]+\\.[0-9]{3} draw [0-9]+\\.[0-9]{3}\n");
  EXPECT_TRUE(std::regex_match(lines[1], detail)) << lines[1];
  // The queries exist now, and no further frame makes more.
  const uint64_t queries = ffglex::SnapshotCounters().queriesCreated;
  EXPECT_GE(queries, 8u);
  Frames(*a_, 29);
  EXPECT_TRUE(Lines().empty());
  Frames(*a_, 1);
  EXPECT_EQ(Lines().size(), 2u) << "no lines at the 60th report";
  EXPECT_EQ(ffglex::SnapshotCounters().queriesCreated, queries);
}

// "fields" holds the physics and "main" the cells and blocks; stages whose passes do not run
// (CellMarker has no echo history, pre-pass or state passes, and draws unscaled here without
// debris) report no time at all, whatever the renderer does meanwhile.
TEST_F(PassTimer, StagesAddTheDetailAndIdleStagesReportZero) {
  EnableAligned();
  Frames(*a_, 30);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  const std::string& line = lines[0];
  const std::string& detail = lines[1];
  EXPECT_NEAR(Value(line, "fields"), Value(detail, "mask_motion") + Value(detail, "physics"), 0.0015) << line << detail;
  EXPECT_NEAR(Value(line, "main"), Value(detail, "cells") + Value(detail, "blocks") + Value(detail, "draw"), 0.002)
      << line << detail;
  EXPECT_GT(Value(line, "fields"), 0.0) << line;
  EXPECT_GT(Value(line, "main"), 0.0) << line;
  for (const char* idle : {"stab", "hist", "pre", "state", "blit", "debris"})
    EXPECT_EQ(Value(line, idle), 0.0) << idle << " in " << line;
}

TEST_F(PassTimer, TwoInstancesCountTogether) {
  EnableAligned();
  // 15 host frames, each rendered by both instances: 30 reports, one line.
  for (int f = 0; f < 14; ++f) {
    Frames(*a_, 1);
    Frames(*b_, 1);
  }
  EXPECT_TRUE(Lines().empty());
  Frames(*a_, 1);
  EXPECT_TRUE(Lines().empty());
  Frames(*b_, 1);
  EXPECT_EQ(Lines().size(), 2u) << "the line and its detail";
}

}  // namespace
