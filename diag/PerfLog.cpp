#include "diag/PerfLog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/GLCounters.h"
#include "host/Platform.h"
#include "host/PluginInfo.h"
#include "host/Scoped.h"
#include "host/UserFolders.h"

namespace perflog {
namespace {

// Shared by every instance of the process. Hosts may render instances on several threads, so
// everything here but the clock is read and written under the mutex; an instance takes it only
// when it looks at the switch (every three seconds), never in an ordinary frame. The marker paths
// are made with the folder list, so that examining the switch allocates nothing.
struct Shared {
  std::mutex mutex;
  std::vector<std::string> folders;
  std::vector<fxplatform::NativePath> markers;
  bool switchOn = false;
  std::string foundFolder;
  double nextGlobalCheck = 0.0;
  int examinations = 0;
  std::atomic<Clock> clock{nullptr};
  const std::vector<std::string>* testFolders = nullptr;
};

// Made on first use and never destroyed: instances may outlive static destruction order.
Shared& State() {
  static Shared* shared = new Shared;
  return *shared;
}

double Now() {
  if (const Clock clock = State().clock.load(std::memory_order_relaxed)) return clock();
  return static_cast<double>(fxplatform::MonotonicNanos()) / 1e9;
}

void SetFolders(std::vector<std::string> folders) {
  Shared& s = State();
  s.folders = std::move(folders);
  s.markers.clear();
  for (const std::string& folder : s.folders) s.markers.push_back(fxplatform::ToNativePath(folder + "perf_on"));
}

void ExamineSwitch(double now) {
  Shared& s = State();
  s.nextGlobalCheck = now + 3.0;
  s.examinations++;
  s.switchOn = fxplatform::HasEnv("FX_PERF");
  s.foundFolder.clear();
  if (s.folders.empty()) SetFolders(s.testFolders ? *s.testFolders : fxplatform::QvoDocumentsFolders());
  for (size_t i = 0; i < s.folders.size(); ++i) {
    if (fxplatform::PathExists(s.markers[i])) {
      s.switchOn = true;
      s.foundFolder = s.folders[i];
      break;
    }
  }
  // FX_PERF without a marker: the first candidate, whether or not it exists.
  if (s.switchOn && s.foundFolder.empty() && !s.folders.empty()) s.foundFolder = s.folders.front();
}

// The registered plugin's display name (at most 16 characters, not always terminated).
void DisplayName(char (&name)[17]) {
  std::memset(name, 0, sizeof name);
  if (const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered())
    std::memcpy(name, info->GetPluginInfo()->PluginName, 16);
}

}  // namespace

void InstanceLog::StartWindow(double now) {
  frames_ = gpuSamples_ = 0;
  cpuTotal_ = cpuMax_ = gpuTotal_ = gpuMax_ = 0.0;
  windowStart_ = now;
  nextWrite_ = now + 5.0;
}

void InstanceLog::FrameStart() {
  const double now = Now();
  if (now >= nextCheck_) {
    nextCheck_ = now + 3.0;
    bool on = false;
    {
      Shared& s = State();
      std::lock_guard<std::mutex> lock(s.mutex);
      // A global check far in the future means the clock went back: examine again.
      if (now >= s.nextGlobalCheck || s.nextGlobalCheck > now + 10.0) ExamineSwitch(now);
      logFolder_ = s.foundFolder;
      on = s.switchOn;
    }
    if (!on) {
      active_ = false;  // an unfinished window is dropped
      return;
    }
    if (!active_) {
      StartWindow(now);
      active_ = true;
    }
  } else if (!active_) {
    return;
  }

  frameStart_ = now;
  if (!queriesMade_) {
    glGenQueries(2 * kSlots, &queries_[0][0]);
    ffglex::Counters().queriesCreated += 2 * kSlots;
    queriesMade_ = true;
    std::fill(std::begin(pending_), std::end(pending_), false);
    ring_ = 0;
  }
  CollectGpuTimes();
  // While this slot still waits for the GPU, the frame goes without a GPU sample.
  if (!pending_[ring_]) glQueryCounter(queries_[ring_][0], GL_TIMESTAMP);
}

void InstanceLog::CollectGpuTimes() {
  for (int i = 0; i < kSlots; ++i) {
    if (!pending_[i]) continue;
    GLint available = 0;
    glGetQueryObjectiv(queries_[i][1], GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) continue;
    GLuint64 begin = 0, end = 0;
    glGetQueryObjectui64v(queries_[i][0], GL_QUERY_RESULT, &begin);
    glGetQueryObjectui64v(queries_[i][1], GL_QUERY_RESULT, &end);
    pending_[i] = false;
    if (begin >= end) continue;
    const double ms = static_cast<double>(end - begin) / 1e6;
    gpuTotal_ += ms;
    gpuSamples_++;
    gpuMax_ = std::max(gpuMax_, ms);
  }
}

void InstanceLog::FrameEnd(int viewportWidth, int viewportHeight, float scale) {
  if (!active_) return;
  const double now = Now();
  if (queriesMade_ && !pending_[ring_]) {
    glQueryCounter(queries_[ring_][1], GL_TIMESTAMP);
    pending_[ring_] = true;
    ring_ = (ring_ + 1) % kSlots;
  }
  const double ms = (now - frameStart_) * 1000.0;
  cpuTotal_ += ms;
  frames_++;
  cpuMax_ = std::max(cpuMax_, ms);
  if (now < nextWrite_) return;
  WriteLine(now, viewportWidth, viewportHeight, scale);
  StartWindow(now);
}

void InstanceLog::ReleaseQueries() {
  if (queriesMade_ && !ffglex::ForgettingGLNames()) glDeleteQueries(2 * kSlots, &queries_[0][0]);
  std::memset(queries_, 0, sizeof queries_);
  std::fill(std::begin(pending_), std::end(pending_), false);
  queriesMade_ = false;
  ring_ = 0;
}

void InstanceLog::WriteLine(double now, int viewportWidth, int viewportHeight, float scale) const {
  char name[17];
  DisplayName(name);
  LineValues v{};
  fxplatform::LocalTime(fxplatform::WallClockNanos(), &v.time);
  v.name = name;
  v.width = viewportWidth;
  v.height = viewportHeight;
  v.scale = scale;
  v.fps = frames_ / std::max(now - windowStart_, 0.001);
  v.gpuAverage = gpuSamples_ > 0 ? gpuTotal_ / gpuSamples_ : -1.0;
  v.gpuMax = gpuSamples_ > 0 ? gpuMax_ : 0.0;
  v.cpuAverage = cpuTotal_ / std::max(frames_, 1);
  v.cpuMax = cpuMax_;
  char line[512];
  const int length = FormatLine(line, sizeof line, v);
  if (length <= 0) return;
  // No folder is made: when it does not exist the line is lost and the next window tries again.
  std::FILE* file = fxplatform::OpenForAppend(fxplatform::ToNativePath(logFolder_ + "perf.log"));
  if (!file) return;
  std::fwrite(line, 1, std::min(static_cast<size_t>(length), sizeof line - 1), file);
  std::fclose(file);
}

int FormatLine(char* buf, std::size_t size, const LineValues& v) {
  char when[32];
  if (std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &v.time) == 0) when[0] = '\0';
  char name[17] = {};
  if (v.name) std::memcpy(name, v.name, strnlen(v.name, 16));
  return std::snprintf(buf, size,
                       "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  "
                       "cpu %5.2f ms (max %5.2f)\n",
                       when, name, v.width, v.height, static_cast<double>(v.scale) * 100.0, v.fps,
                       v.gpuAverage, v.gpuMax, v.cpuAverage, v.cpuMax);
}

void SetClockForTesting(Clock clock) { State().clock.store(clock); }

void SetFoldersForTesting(const std::vector<std::string>* folders) {
  Shared& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.testFolders = folders;
  SetFolders(folders ? *folders : std::vector<std::string>());
}

void ResetSharedStateForTesting() {
  Shared& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.nextGlobalCheck = 0.0;
  s.switchOn = false;
  s.foundFolder.clear();
}

int ExaminationsForTesting() {
  Shared& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.examinations;
}

}  // namespace perflog
