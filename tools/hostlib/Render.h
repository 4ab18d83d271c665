// The host's frame loop, shared by `ffglhost render`, the tests and the benchmarks: makes the
// headless context, loads the plugin and drives it with the fact sheet's call sequence
//   SetLogCallback (if exported), FF_INITIALISE_V2, FF_GET_INFO, FF_GET_EXTENDED_INFO, caps,
//   parameter queries, FF_INSTANTIATE_GL, FF_SET_HOSTINFO, parameter values,
//   per frame: FF_SET_TIME, FF_SET_BEATINFO, FF_SET_PARAMETER..., FF_PROCESS_OPENGL,
//   (FF_RESIZE when asked), FF_DEINSTANTIATE_GL, FF_DEINITIALISE,
// checking the GL state and GL errors after every call (PluginCallGuard).
//
// Host time follows a frame clock, not the wall clock: input frame n is at n / fps seconds, sent in
// milliseconds by default (as the dominant host appears to) or in seconds. The bar phase runs
// with the same clock (4 beats per bar at the given tempo). Renders are therefore reproducible.
//
// Output: premultiplied frames are composited over black for video (the colour as it is; alpha
// dropped) and un-premultiplied for PNG (which stores straight alpha). Missing output
// directories are made.
#pragma once

#include "tools/hostlib/Image.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace fxhost {

enum class TimeUnit { Milliseconds, Seconds };

struct RenderOptions {
  std::string pluginPath;
  std::string inputPath;  // video, image or image sequence; empty = built-in test scene
  bool sceneAlpha = false;  // test scene with an alpha key
  int width = 0, height = 0;  // output (and input) size; 0 = the input's size (scene 640x360)
  int frames = -1;            // -1 = the whole input (scene: 100); a longer count loops the input
  int startFrame = 0;         // first input frame; the frames before it are read and skipped, and
                              // the host time starts at startFrame / fps
  double fps = 0.0;           // frame clock; 0 = the input's rate, else 30
  TimeUnit timeUnit = TimeUnit::Milliseconds;
  bool sendTime = true;       // false: FF_SET_TIME is never called
  double bpm = 120.0;
  std::vector<std::string> sets;  // "Name=Value", resolved through the parameter queries
  // "Name=Value@N": set like the above from frame N on (0 = the first frame rendered), after them;
  // a parameter changed in the middle of a run, as a VJ does
  std::vector<std::string> setsAt;
  int inputHwWidth = 0, inputHwHeight = 0;  // larger hardware size of the input texture
  int resizeFrame = -1, resizeWidth = 0, resizeHeight = 0;  // FF_RESIZE before that frame
  std::string outPath;  // .png (pattern with %d for several frames) or a video file; empty = none
  std::string contactSheetPath;  // .png: input beside output for up to 4 frames spread over the run
  bool strict = false;  // GL errors, state leaks and failed plugin calls fail the run
  bool timing = false;  // time every process call between glFinish calls
  int warmupFrames = 3; // frames left out of the timing statistics
  bool progress = false;  // progress bar on stderr
  bool verbose = false;   // every finding and debug message, not only the first of each kind
  // Called after every frame with the premultiplied input and the read-back output.
  std::function<void(int frame, const RgbaImage& input, const RgbaImage& output)> onFrame;
};

struct TimingStats {
  int frames = 0;  // frames in the statistics
  double medianMs = 0.0, meanMs = 0.0, minMs = 0.0, maxMs = 0.0;
};
TimingStats ComputeTiming(const std::vector<double>& ms, int skipFirst);

enum : int { kExitOk = 0, kExitFailure = 1, kExitBadInput = 2 };

struct RenderResult {
  int exitCode = kExitOk;
  std::string error;       // first fatal problem, if any
  int framesRendered = 0;
  int width = 0, height = 0;
  std::vector<double> processMs;  // per frame, when timing
  TimingStats timing;
  // When timing: FF_INSTANTIATE_GL (between glFinish calls) and the first frame's process call,
  // wall and process CPU time; together the instance's cold start.
  double instantiateMs = 0.0, instantiateCpuMs = 0.0, firstFrameCpuMs = 0.0;
  size_t stateLeaks = 0, glErrors = 0, hostErrors = 0, failedCalls = 0;
  std::vector<std::string> findings;  // distinct findings, in order of first appearance
};

// Runs a whole render. Makes (and destroys) its own GL context, so no other context should be
// expected current afterwards. Messages go to `log`.
int RunRender(const RenderOptions& options, RenderResult* result, std::ostream& log);

}  // namespace fxhost
