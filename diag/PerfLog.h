// The performance log: while switched on, every rendering instance appends one line per window of
// about five seconds to "perf.log" in the QvoFX documents folder, with its frame rate, the GPU
// time of its render calls (timestamp queries read without waiting) and their CPU time.
//
// The switch: the environment variable FX_PERF (any value) or a file or folder named "perf_on" in
// one of the candidate documents folders (fxplatform::QvoDocumentsFolders), the first such folder
// receiving the log. The environment and the file system are looked at no more than once every
// three seconds for all instances together; each instance picks up the shared answer at most
// every three seconds. While the log is off an instance measures nothing, makes no GL object and
// touches no file.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace perflog {

// One instance's log. FrameStart early in every render call that has an input, FrameEnd as the
// last step of every render call that completes, ReleaseQueries from the clean-up hook.
class InstanceLog {
 public:
  void FrameStart();
  void FrameEnd(int viewportWidth, int viewportHeight, float scale);
  // Deletes the GL queries (made again at the next active frame); the window goes on.
  void ReleaseQueries();

  bool Active() const { return active_; }
  bool QueriesMade() const { return queriesMade_; }

 private:
  static constexpr int kSlots = 4;
  void StartWindow(double now);
  void CollectGpuTimes();
  void WriteLine(double now, int viewportWidth, int viewportHeight, float scale) const;

  bool active_ = false;
  bool queriesMade_ = false;
  GLuint queries_[kSlots][2] = {};  // begin and end timestamp of each ring slot
  bool pending_[kSlots] = {};       // end issued, result not yet collected
  int ring_ = 0;
  double nextCheck_ = 0.0;
  double nextWrite_ = 0.0;
  double windowStart_ = 0.0;
  double frameStart_ = 0.0;
  double cpuTotal_ = 0.0, cpuMax_ = 0.0;  // ms
  double gpuTotal_ = 0.0, gpuMax_ = 0.0;  // ms
  int frames_ = 0;
  int gpuSamples_ = 0;
  std::string logFolder_;  // with its trailing separator; empty: the current directory
};

// What one line shows.
struct LineValues {
  std::tm time;      // local time of the write
  const char* name;  // the plugin's display name; the first 16 characters are shown
  int width, height;
  float scale;
  double fps;
  double gpuAverage, gpuMax;  // ms; average -1 when no GPU time was collected
  double cpuAverage, cpuMax;  // ms
};
// The line, ending in one line feed, into buf; returns its length (as snprintf).
int FormatLine(char* buf, std::size_t size, const LineValues& values);

// ---- seams for tests ---------------------------------------------------------------------
// Seconds of a steady clock. Null restores the system's monotonic clock.
using Clock = double (*)();
void SetClockForTesting(Clock clock);
// Candidate folders used instead of the user's documents folders; null restores those.
void SetFoldersForTesting(const std::vector<std::string>* folders);
// Forgets the shared switch result, so that the next frame start examines the switch.
void ResetSharedStateForTesting();
// How many times the environment and the file system were examined.
int ExaminationsForTesting();

}  // namespace perflog
