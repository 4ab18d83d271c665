// A host that renders on two threads, each with its own GL context: the process-wide state these
// threads share (GL loading, the performance log's switch and folder, the program cache, the
// target pool, the pass timer) must stay whole. These tests are also run under ThreadSanitizer
// (tools/thread-checks.sh), which reports any access to that state without ordering.
//
// CTest runs every test in a process of its own; the GL loading test needs that (the first load
// of the process must be the one the two threads race for).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/TargetPool.h"
#include "diag/PassTimer.h"
#include "diag/PerfLog.h"
#include "effects/CellMarker.h"
#include "host/Shader.h"
#include "tests/support/GLTest.h"
#include "tools/hostlib/EglContext.h"

namespace {
namespace fs = std::filesystem;
using fxtest::HostTarget;
using fxtest::PluginRunner;
using fxtest::Texture;

// Both threads start their work together.
class StartLine {
 public:
  explicit StartLine(int threads) : waiting_(threads) {}
  void Arrive() {
    waiting_--;
    while (waiting_.load() > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> waiting_;
};

// A folder with the log's marker in it, used as the only candidate folder while it lives.
class MarkedFolder {
 public:
  MarkedFolder() {
    char pattern[] = "/tmp/fx_threads_XXXXXX";
    if (!mkdtemp(pattern)) return;
    root_ = pattern;
    folders_ = {(root_ / "QvoFX").string() + "/"};
    fs::create_directories(root_ / "QvoFX");
    std::ofstream(root_ / "QvoFX" / "perf_on").put('\n');
    unsetenv("FX_PERF");
    perflog::SetClockForTesting(nullptr);
    perflog::SetFoldersForTesting(&folders_);
    perflog::ResetSharedStateForTesting();
  }
  ~MarkedFolder() {
    perflog::SetFoldersForTesting(nullptr);
    perflog::ResetSharedStateForTesting();
    if (!root_.empty()) fs::remove_all(root_);
  }
  bool Made() const { return !root_.empty(); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::ifstream in(root_ / "QvoFX" / "perf.log");
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }

 private:
  fs::path root_;
  std::vector<std::string> folders_;
};

// Two threads make the process's first contexts at the same moment, so both load the GL entry
// points at once.
TEST(GLLoading, TwoThreadsLoadTheEntryPointsAtOnce) {
  StartLine start(2);
  std::atomic<int> made{0}, clean{0};
  auto worker = [&] {
    fxhost::EglContext ctx;
    start.Arrive();
    std::string error;
    if (!ctx.Create(4, 1, false, &error)) {
      std::fprintf(stderr, "no context: %s\n", error.c_str());
      return;
    }
    made++;
    if (glCreateShader != nullptr && glGetError() == GL_NO_ERROR) clean++;
    fxhost::EglContext::ReleaseCurrent();
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  if (made.load() == 0) GTEST_SKIP() << "no OpenGL context on this machine";
  EXPECT_EQ(made.load(), 2);
  EXPECT_EQ(clean.load(), 2);
}

// Two instance logs on two threads, with the log switched on and the real clock, for long enough
// that each examines the shared switch twice and writes its first line.
TEST(PerfLogThreads, FrameStartAndEndOnTwoThreads) {
  if (!fxtest::EnsureContext()) GTEST_SKIP() << "no OpenGL context on this machine";
  fxhost::EglContext::ReleaseCurrent();
  MarkedFolder folder;
  ASSERT_TRUE(folder.Made());
  StartLine start(2);
  std::atomic<int> failures{0};
  auto worker = [&] {
    fxhost::EglContext ctx;  // the log's GPU timer queries need a context
    if (!ctx.Create(4, 1, false, nullptr)) {
      failures++;
      return;
    }
    perflog::InstanceLog log;
    start.Arrive();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(6200);
    while (std::chrono::steady_clock::now() < end) {
      log.FrameStart();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      log.FrameEnd(64, 36, 1.f);
    }
    if (!log.Active()) failures++;
    log.ReleaseQueries();
    if (glGetError() != GL_NO_ERROR) failures++;
    fxhost::EglContext::ReleaseCurrent();
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  const auto lines = folder.Lines();
  EXPECT_EQ(lines.size(), 2u) << "one line from each thread's first window";
  for (const std::string& line : lines) EXPECT_NE(line.find("   64x36    scale 100%"), std::string::npos) << line;
  ASSERT_TRUE(fxtest::MakeMainContextCurrent());
}

// CellMarker instances render on two threads at once, each in its own context: sizes change (so
// the pool's entries come and go), the output is scaled, the debris layer runs, the pass timer and
// the performance log are on. Every frame succeeds and leaves no GL error; afterwards the shared
// program cache and the pool hold what they held before.
TEST(RenderThreads, InstancesRenderOnTwoThreadsAtOnce) {
  if (!fxtest::EnsureContext()) GTEST_SKIP() << "no OpenGL context on this machine";
  const size_t programs = ffglex::ProgramCacheSize();
  const size_t poolEntries = targetpool::EntryCount();
  fxhost::EglContext::ReleaseCurrent();
  MarkedFolder folder;
  ASSERT_TRUE(folder.Made());
  std::FILE* timings = std::tmpfile();
  ASSERT_NE(timings, nullptr);
  passtimer::SetEnabledForTesting(true, timings);

  StartLine start(2);
  std::atomic<int> failures{0};
  auto worker = [&](int seed) {
    fxhost::EglContext ctx;
    if (!ctx.Create(4, 1, false, nullptr)) {
      failures++;
      return;
    }
    {
      auto input = Texture::Solid(48, 27, {0.6f, 0.5f, 0.4f, 1.f});
      start.Arrive();
      for (int instance = 0; instance < 2; ++instance) {
        PluginRunner run(std::make_unique<XEMA_CellMarker>());
        const int w = 48 + 16 * ((seed + instance) % 2);
        if (!run.Instantiate(w, 27)) {
          failures++;
          continue;
        }
        HostTarget target(w, 27);
        for (int f = 0; f < 6; ++f) {
          run.SetParam("Render_Scale", static_cast<float>((f + seed) % 4));
          run.SetParam("Scope", static_cast<float>(f / 3));
          run.SetParam("Material", f < 3 ? 0.f : static_cast<float>(2 + (seed + f) % 10));
          run.SetParam("Debris", 1.f);
          if (run.Frame(input, target, f / 30.0) != FF_SUCCESS || !run.LastStateReport().empty()) failures++;
        }
        run.Deinstantiate();
      }
      if (glGetError() != GL_NO_ERROR) failures++;
    }
    fxhost::EglContext::ReleaseCurrent();
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  passtimer::SetEnabledForTesting(false, nullptr);
  std::fclose(timings);
  ASSERT_TRUE(fxtest::MakeMainContextCurrent());
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ffglex::ProgramCacheSize(), programs);
  EXPECT_EQ(targetpool::EntryCount(), poolEntries);
}

}  // namespace
