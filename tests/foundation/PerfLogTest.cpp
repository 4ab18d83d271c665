// The performance log, driven through CellMarker instances with the log's clock and candidate
// folders under the test's control: the switch and the folder it picks, the five-second windows,
// switching off and on by the marker, and what the log must not do while it is off.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "diag/PerfLog.h"
#include "effects/CellMarker.h"
#include "host/GLCounters.h"
#include "tests/support/GLTest.h"

namespace {
namespace fs = std::filesystem;
using fxtest::GLTest;
using fxtest::HostTarget;
using fxtest::PluginRunner;
using fxtest::Texture;

double g_now = 0.0;
double FakeClock() { return g_now; }

std::vector<std::string> ReadLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// One line as written, without its line feed: viewport, fps, GPU average and maximum.
struct Parsed {
  int width = 0, height = 0;
  double fps = 0, gpu = 0, gpuMax = 0;
};
bool Parse(const std::string& line, Parsed* p) {
  static const std::regex re(
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  .{16}  +(\\d+)x(\\d+) +scale +\\d+%  +([0-9.]+) fps  "
      "gpu +([-0-9.]+) ms \\(max +([0-9.]+)\\)  cpu +[0-9.]+ ms \\(max +[0-9.]+\\)");
  std::smatch m;
  if (!std::regex_match(line, m, re)) return false;
  p->width = std::stoi(m[1]);
  p->height = std::stoi(m[2]);
  p->fps = std::stod(m[3]);
  p->gpu = std::stod(m[4]);
  p->gpuMax = std::stod(m[5]);
  return true;
}

class PerfLog : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    char pattern[] = "/tmp/fx_perflog_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    cwd_ = fs::current_path();
    folders_ = {(root_ / "a" / "QvoFX/").string(), (root_ / "b" / "QvoFX/").string()};
    unsetenv("FX_PERF");
    g_now = 1000.0;
    perflog::SetClockForTesting(FakeClock);
    perflog::SetFoldersForTesting(&folders_);
    perflog::ResetSharedStateForTesting();
    input_ = Texture::Solid(32, 32, {0.5f, 0.4f, 0.3f, 1.f});
  }
  void TearDown() override {
    runners_.clear();
    targets_.clear();
    input_.Release();
    unsetenv("FX_PERF");
    perflog::SetClockForTesting(nullptr);
    perflog::SetFoldersForTesting(nullptr);
    perflog::ResetSharedStateForTesting();
    if (!cwd_.empty()) fs::current_path(cwd_);
    if (!root_.empty()) fs::remove_all(root_);
    GLTest::TearDown();
  }

  // A CellMarker instance drawing into a host framebuffer of w x h.
  PluginRunner& AddInstance(int w, int h) {
    targets_.push_back(std::make_unique<HostTarget>(w, h));
    runners_.push_back(std::make_unique<PluginRunner>(std::make_unique<XEMA_CellMarker>()));
    EXPECT_TRUE(runners_.back()->Instantiate(w, h));
    return *runners_.back();
  }
  const perflog::InstanceLog& Log(size_t i) { return runners_[i]->As<FXBase>()->PerfLogState(); }

  // One host frame: every instance renders once, then the clock moves on by dt.
  void HostFrame(double dt) {
    for (size_t i = 0; i < runners_.size(); ++i) {
      ASSERT_EQ(runners_[i]->Frame(input_, *targets_[i], g_now), FF_SUCCESS);
      ASSERT_EQ(runners_[i]->LastStateReport(), "");
    }
    g_now += dt;
  }
  void Run(double seconds, double dt) {
    const double end = g_now + seconds;
    while (g_now < end - 1e-9) HostFrame(dt);
  }
  fs::path Folder(int i) const { return fs::path(folders_[static_cast<size_t>(i)]); }
  void MakeFolder(int i) { fs::create_directories(Folder(i)); }
  void PutMarker(int i) {
    MakeFolder(i);
    std::ofstream(Folder(i) / "perf_on").put('\n');
  }

  fs::path root_, cwd_;
  std::vector<std::string> folders_;
  Texture input_;
  std::vector<std::unique_ptr<HostTarget>> targets_;
  std::vector<std::unique_ptr<PluginRunner>> runners_;
};

TEST_F(PerfLog, TheSwitchAndTheFolderThatReceivesTheLog) {
  struct Case {
    const char* name;
    bool fxPerf;
    int marker;          // folder holding "perf_on", -1 for none
    bool emptyList;      // no candidate folder: the current directory
    const char* expect;  // "a", "b", "cwd" or "" for no log
  };
  const Case cases[] = {
      {"FX_PERF alone: the first folder", true, -1, false, "a"},
      {"FX_PERF and no folders: the current directory", true, -1, true, "cwd"},
      {"marker in the second folder", false, 1, false, "b"},
      {"marker in the second folder wins over FX_PERF", true, 1, false, "b"},
      {"marker in the first folder", false, 0, false, "a"},
      {"neither", false, -1, false, ""},
  };
  const std::vector<std::string> none;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "a");
    fs::remove_all(root_ / "b");
    fs::remove_all(root_ / "cwd");
    MakeFolder(0);
    MakeFolder(1);
    fs::create_directories(root_ / "cwd");
    fs::current_path(root_ / "cwd");
    perflog::SetFoldersForTesting(c.emptyList ? &none : &folders_);
    perflog::ResetSharedStateForTesting();
    if (c.fxPerf) setenv("FX_PERF", "", 1);  // set, even empty, switches it on
    if (c.marker >= 0) PutMarker(c.marker);

    AddInstance(64, 16);
    Run(5.5, 1.0);
    runners_.clear();
    targets_.clear();
    fs::current_path(cwd_);
    unsetenv("FX_PERF");

    const std::string expect = c.expect;
    for (const char* place : {"a", "b", "cwd"}) {
      const fs::path log =
          place == std::string("cwd") ? root_ / "cwd" / "perf.log" : root_ / place / "QvoFX" / "perf.log";
      EXPECT_EQ(ReadLines(log).size(), expect == place ? 1u : 0u) << place;
    }
  }
}

TEST_F(PerfLog, MarkerStartsAndStopsEveryInstanceWithFreshWindows) {
  // Two instances told apart by their viewport sizes, rendering 2 frames a second.
  AddInstance(64, 16);
  AddInstance(80, 16);
  const fs::path log = Folder(0) / "perf.log";
  double activated[2] = {-1, -1};
  std::vector<double> lineTimes;  // clock at each line, from either instance
  auto run = [&](double seconds) {
    const double end = g_now + seconds;
    while (g_now < end - 1e-9) {
      const double now = g_now;
      HostFrame(0.5);
      for (size_t i = 0; i < 2; ++i)
        if (Log(i).Active() && activated[i] < 0) activated[i] = now;
      while (lineTimes.size() < ReadLines(log).size()) lineTimes.push_back(now);
    }
  };

  run(4);
  EXPECT_TRUE(lineTimes.empty());
  const double created = g_now;
  PutMarker(0);
  run(20);
  ASSERT_GE(activated[0], created);
  ASSERT_GE(activated[1], created);
  EXPECT_LE(activated[0], created + 3.0);
  EXPECT_LE(activated[1], created + 3.0);
  ASSERT_EQ(lineTimes.size(), 6u);  // three windows each
  EXPECT_GE(lineTimes[0], std::min(activated[0], activated[1]) + 5.0);

  // The two instances take turns, each with its own window and viewport.
  const std::vector<std::string> lines = ReadLines(log);
  std::vector<int> widths;
  for (const std::string& line : lines) {
    Parsed p;
    ASSERT_TRUE(Parse(line, &p)) << line;
    widths.push_back(p.width);
    EXPECT_EQ(p.height, 16);
    // 2.2 for a first window, which counts the frame that started it.
    EXPECT_NEAR(p.fps, 2.0, 0.25) << line;
    EXPECT_GE(p.gpu, 0.0) << "frames rendered at leisure have their GPU times: " << line;
  }
  EXPECT_EQ(widths[0] + widths[1], 144);
  for (size_t i = 2; i < widths.size(); ++i) EXPECT_EQ(widths[i], widths[i - 2]) << "line " << i;

  // Deleting the marker stops both within about six seconds.
  run(0.5);
  const double deleted = g_now;
  const size_t before = lineTimes.size();
  fs::remove(Folder(0) / "perf_on");
  run(10);
  for (size_t i = before; i < lineTimes.size(); ++i) EXPECT_LE(lineTimes[i], deleted + 6.0);
  EXPECT_FALSE(Log(0).Active());
  EXPECT_FALSE(Log(1).Active());

  // Creating it again starts fresh windows: no line for at least five seconds, then full ones.
  const size_t offLines = lineTimes.size();
  activated[0] = activated[1] = -1;
  const double recreated = g_now;
  PutMarker(0);
  run(12);
  ASSERT_EQ(lineTimes.size(), offLines + 4);
  EXPECT_GE(lineTimes[offLines], recreated + 5.0);
  EXPECT_GE(lineTimes[offLines], std::min(activated[0], activated[1]) + 5.0);
  const std::vector<std::string> after = ReadLines(log);
  for (size_t i = offLines; i < after.size(); ++i) {
    Parsed p;
    ASSERT_TRUE(Parse(after[i], &p)) << after[i];
    EXPECT_NEAR(p.fps, 2.0, 0.25) << "a window from before the pause: " << after[i];
  }
}

TEST_F(PerfLog, AWindowWithoutAGpuResultShowsMinusOne) {
  // One frame spanning the whole window: its end timestamp is issued after the last look at
  // the queries, so the window has no GPU time.
  setenv("FX_PERF", "1", 1);
  MakeFolder(0);
  perflog::InstanceLog instance;
  instance.FrameStart();
  ASSERT_TRUE(instance.Active());
  g_now += 5.0;
  instance.FrameEnd(640, 360, 0.5f);
  instance.ReleaseQueries();
  const std::vector<std::string> lines = ReadLines(Folder(0) / "perf.log");
  ASSERT_EQ(lines.size(), 1u);
  const std::string expected =
      "  640x360   scale  50%    0.2 fps  gpu  -1.00 ms (max   0.00)  cpu 5000.00 ms (max 5000.00)";
  EXPECT_NE(lines[0].find(expected), std::string::npos)
      << lines[0];
}

// The switch is examined when its next check is due, and also when that check lies more than
// ten seconds ahead: the clock went back. A fresh instance (its own check due at once) shows
// whether the shared answer was examined anew or copied.
TEST_F(PerfLog, AClockThatWentBackExaminesTheSwitchAgain) {
  struct Case {
    const char* name;
    double step;  // clock change after the first examination (the next is due 3 s later)
    bool examined;
  } cases[] = {{"1 s on: copies the answer", 1.0, false},
               {"3 s on: due", 3.0, true},
               {"5 s back: within the rule's margin", -5.0, false},
               {"7 s back: check 10 s ahead", -7.0, false},
               {"7.5 s back", -7.5, true},
               {"an hour back", -3600.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    perflog::ResetSharedStateForTesting();
    fs::remove_all(root_);
    MakeFolder(0);
    g_now = 100000.0;  // a steady clock some time after the machine started
    perflog::InstanceLog first;
    first.FrameStart();
    ASSERT_FALSE(first.Active()) << "no marker yet";
    const int examinations = perflog::ExaminationsForTesting();
    PutMarker(0);
    g_now += c.step;
    perflog::InstanceLog fresh;
    fresh.FrameStart();
    EXPECT_EQ(perflog::ExaminationsForTesting() - examinations, c.examined ? 1 : 0);
    EXPECT_EQ(fresh.Active(), c.examined) << "the marker is seen only by an examination";
    fresh.ReleaseQueries();
  }
}

// GPU times come from a pair of timestamps per frame; a pair whose end is not after its begin
// gives no sample. The timestamps are made up here, at the GL entry points the log reads them
// through, so that the rule is tested whatever the GPU's clock does.
struct MadeUpTimestamps {
  static inline GLuint64 begin = 0, end = 0;
  static inline int reads = 0;
  PFNGLGETQUERYOBJECTIVPROC savedAvailable = __glewGetQueryObjectiv;
  PFNGLGETQUERYOBJECTUI64VPROC savedResult = __glewGetQueryObjectui64v;
  MadeUpTimestamps(GLuint64 b, GLuint64 e) {
    begin = b;
    end = e;
    reads = 0;
    __glewGetQueryObjectiv = [](GLuint, GLenum, GLint* v) { *v = 1; };  // always available
    // The log reads a slot's begin, then its end.
    __glewGetQueryObjectui64v = [](GLuint, GLenum, GLuint64* v) { *v = reads++ % 2 == 0 ? begin : end; };
  }
  ~MadeUpTimestamps() {
    __glewGetQueryObjectiv = savedAvailable;
    __glewGetQueryObjectui64v = savedResult;
  }
};

TEST_F(PerfLog, AGpuTimeWhoseEndIsNotAfterItsBeginIsDropped) {
  setenv("FX_PERF", "1", 1);
  MakeFolder(0);
  struct Case {
    GLuint64 begin, end;
    const char* gpu;  // what the line shows
  } cases[] = {{5000000, 7500000, "gpu   2.50 ms (max   2.50)"},
               {5000000, 5000001, "gpu   0.00 ms (max   0.00)"},
               {5000000, 5000000, "gpu  -1.00 ms (max   0.00)"},
               {7500000, 5000000, "gpu  -1.00 ms (max   0.00)"},
               {~GLuint64{0}, 0, "gpu  -1.00 ms (max   0.00)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.begin) + " to " + std::to_string(c.end));
    perflog::InstanceLog instance;
    instance.FrameStart();  // a fresh window
    ASSERT_TRUE(instance.Active());
    instance.FrameEnd(64, 16, 1.f);
    {
      MadeUpTimestamps fake(c.begin, c.end);
      for (int k = 0; k < 3; ++k) {  // each frame start collects the frame before
        g_now += 2.0;
        instance.FrameStart();
        instance.FrameEnd(64, 16, 1.f);  // the last one writes the line
      }
      EXPECT_GE(MadeUpTimestamps::reads, 6);
    }
    instance.ReleaseQueries();
    const std::vector<std::string> lines = ReadLines(Folder(0) / "perf.log");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(c.gpu), std::string::npos) << lines.back();
    fs::remove(Folder(0) / "perf.log");
  }
}

TEST_F(PerfLog, AMissingFolderLosesTheLineAndIsNotCreated) {
  setenv("FX_PERF", "1", 1);
  AddInstance(64, 16);
  Run(5.5, 1.0);
  EXPECT_FALSE(fs::exists(root_ / "a")) << "the log made a folder";
  // The next window finds the folder.
  MakeFolder(0);
  Run(5.0, 1.0);
  EXPECT_EQ(ReadLines(Folder(0) / "perf.log").size(), 1u);
}

TEST_F(PerfLog, OffItMakesNothingAndLooksAtTheSwitchRarely) {
  MakeFolder(0);
  MakeFolder(1);
  AddInstance(64, 16);
  AddInstance(64, 16);
  const uint64_t queries = ffglex::SnapshotCounters().queriesCreated;
  const int examinations = perflog::ExaminationsForTesting();
  Run(20.0, 1.0);
  EXPECT_EQ(ffglex::SnapshotCounters().queriesCreated, queries);
  // Once every three seconds for both instances together.
  EXPECT_LE(perflog::ExaminationsForTesting() - examinations, 7);
  EXPECT_TRUE(fs::is_empty(Folder(0)));
  EXPECT_TRUE(fs::is_empty(Folder(1)));
  EXPECT_FALSE(Log(0).Active());
  EXPECT_FALSE(Log(0).QueriesMade());
}

TEST_F(PerfLog, QueriesAreMadeOnTheFirstActiveFrameAndDeletedByCleanUp) {
  setenv("FX_PERF", "1", 1);
  MakeFolder(0);
  PluginRunner& r = AddInstance(64, 16);
  const uint64_t before = ffglex::SnapshotCounters().queriesCreated;
  Run(2.0, 0.5);
  EXPECT_EQ(ffglex::SnapshotCounters().queriesCreated, before + 8);
  EXPECT_TRUE(Log(0).QueriesMade());

  r.Deinstantiate();
  EXPECT_FALSE(Log(0).QueriesMade());
  EXPECT_TRUE(Log(0).Active()) << "logging survives a clean-up";
  ASSERT_TRUE(r.Instantiate(64, 16));
  Run(4.0, 0.5);  // the window that began before the clean-up ends here
  EXPECT_EQ(ffglex::SnapshotCounters().queriesCreated, before + 16);
  EXPECT_EQ(ReadLines(Folder(0) / "perf.log").size(), 1u);
}

}  // namespace
