/*
 * Runs one FFGL plugin over a series of frames and reports what it did to the GL state. RunRender
 * checks the options, picks a frame source (a video file or a generated test scene) and tries
 * every output path, then builds a Session in order: the GL context, the debug log and call guard,
 * the host framebuffer and input texture, the plugin library, the initialise call and the queries,
 * and an instance. Each frame uploads a premultiplied input, sends time, beat and parameter
 * values, processes, and reads the result back for PNGs, video, a contact sheet or a callback.
 * Session::Shutdown tears all of it down on both the error and the normal path, and ComputeTiming
 * summarises the per-frame times.
 */
#include "tools/hostlib/Render.h"

#include "tools/hostlib/FileSystem.h"
#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/GLDebug.h"
#include "tools/hostlib/GLStateChecker.h"
#include "tools/hostlib/HostTarget.h"
#include "tools/hostlib/Parse.h"
#include "tools/hostlib/PluginCallGuard.h"
#include "tools/hostlib/PluginInstance.h"
#include "tools/hostlib/PluginLibrary.h"
#include "tools/hostlib/TestScene.h"
#include "tools/hostlib/Video.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace fxhost {

// Drops the first skipFirst times as warm-up, sorts a copy, and takes the median, mean, min and
// max. For example, {9,1,2,3,10} with skip 1 gives {1,2,3,10}: median 2.5, mean 4, min 1, max 10.
// Empty input returns default stats.
TimingStats ComputeTiming(const std::vector<double>& ms, int skipFirst) {
  TimingStats s;
  if (ms.empty()) return s;
  size_t skip = skipFirst > 0 ? static_cast<size_t>(skipFirst) : 0u;
  if (skip >= ms.size()) skip = 0;  // too few frames: use them all
  std::vector<double> v(ms.begin() + static_cast<std::ptrdiff_t>(skip), ms.end());
  std::sort(v.begin(), v.end());
  s.frames = static_cast<int>(v.size());
  const size_t n = v.size();
  // Odd counts take the middle value; even counts average the two middle ones.
  s.medianMs = n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
  double sum = 0.0;
  for (double x : v) sum += x;
  s.meanMs = sum / static_cast<double>(n);
  s.minMs = v.front();
  s.maxMs = v.back();
  return s;
}

namespace {

// Lowercases only the tail of s, not the suffix, so the suffix must be written in lower case;
// ".PNG" would never match a letter.
bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])));
    if (a != suffix[i]) return false;
  }
  return true;
}

// Keeps small copies of input and output for a contact sheet: every k-th frame, k doubling
// whenever more than kMax pairs are held, so any run length fits in bounded memory.
class ContactSheet {
 public:
  // On going over kMax entries, step_ doubles and the entries that are off the new step are
  // dropped.
  static constexpr size_t kMax = 64;
  static constexpr int kRows = 4;
  static constexpr int kCellWidth = 320;

  // Frames that are not multiples of step_ are skipped. For example, frames 0..64 at step 1 make
  // 65 entries; step becomes 2 and the even frames 0..64 are kept, 33 entries, and from then on
  // only even frames are added.
  void Add(int frame, const RgbaImage& input, const RgbaImage& output) {
    if (frame % step_ != 0) return;
    Entry e;
    e.frame = frame;
    e.input = Thumb(input);
    e.output = Thumb(output);
    entries_.push_back(std::move(e));
    if (entries_.size() > kMax) {
      step_ *= 2;
      std::vector<Entry> kept;
      for (Entry& x : entries_)
        if (x.frame % step_ == 0) kept.push_back(std::move(x));
      entries_.swap(kept);
    }
  }

  // Rows of input | output for up to kRows frames spread over the run, premultiplied colour
  // composited over black.
  bool Write(const std::string& path, std::string* error) const {
    if (entries_.empty()) {
      *error = "no frame for the contact sheet";
      return false;
    }
    std::vector<const Entry*> rows;
    const size_t n = entries_.size();
    const size_t count = std::min<size_t>(kRows, n);
    // Picks entries evenly by index, with the first and last always included. For example, n=33
    // and count=4 give i*32/3 = 0, 10, 21, 32. The count==1 case avoids dividing by zero.
    for (size_t i = 0; i < count; ++i) rows.push_back(&entries_[count == 1 ? 0 : i * (n - 1) / (count - 1)]);
    int cellW = 0, cellH = 0;
    for (const Entry* e : rows) {
      // Cells take the largest thumbnail size, so rows of different sizes (for example from before
      // and after a resize) still fit.
      cellW = std::max({cellW, e->input.width, e->output.width});
      cellH = std::max({cellH, e->input.height, e->output.height});
    }
    const int gap = 4;
    RgbaImage sheet;
    // Two cells with a gap left, between and right; each row is followed by a gap, plus one gap at
    // the top.
    sheet.Resize(2 * cellW + 3 * gap, static_cast<int>(rows.size()) * (cellH + gap) + gap);
    // Makes every pixel opaque, so the gaps and any part of a cell a smaller thumbnail leaves
    // uncovered are not transparent.
    for (size_t i = 0; i < sheet.pixels.size(); i += 4) sheet.pixels[i + 3] = 255;
    for (size_t r = 0; r < rows.size(); ++r) {
      const int y0 = gap + static_cast<int>(r) * (cellH + gap);
      Blit(rows[r]->input, &sheet, gap, y0);
      Blit(rows[r]->output, &sheet, 2 * gap + cellW, y0);
    }
    return WritePng(path, sheet, error);
  }

 private:
  struct Entry {
    int frame = 0;
    RgbaImage input, output;
  };
  // Images up to kCellWidth wide are kept as they are; wider ones are scaled to kCellWidth with
  // the aspect kept and at least one row, for example 1920x1080 to 320x180.
  static RgbaImage Thumb(const RgbaImage& src) {
    if (src.width <= kCellWidth) return src;
    const int h = std::max(1, static_cast<int>(std::lround(static_cast<double>(src.height) * kCellWidth / src.width)));
    RgbaImage out;
    ScaleImage(src, kCellWidth, h, &out);
    return out;
  }
  // Clips against the right and bottom edges of dst only; x0 and y0 are expected to be
  // non-negative.
  static void Blit(const RgbaImage& src, RgbaImage* dst, int x0, int y0) {
    for (int y = 0; y < src.height && y0 + y < dst->height; ++y) {
      const uint8_t* s = src.Row(y);
      uint8_t* d = dst->Row(y0 + y) + 4 * x0;
      for (int x = 0; x < src.width && x0 + x < dst->width; ++x, s += 4, d += 4) {
        d[0] = s[0];  // premultiplied over black: the colour as it is
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
      }
    }
  }
  std::vector<Entry> entries_;
  int step_ = 1;
};

// For example, done 7 of 20 gives 7*30/20 = 10 '#' and 20 '.'. The \r redraws the same line, and a
// newline ends it once done reaches total.
void DrawProgress(int done, int total) {
  const int width = 30;
  const int filled = total > 0 ? done * width / total : 0;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(static_cast<size_t>(width), '.');
  std::fprintf(stderr, "\r[%s] %d/%d", bar.c_str(), done, total);
  if (done >= total) std::fprintf(stderr, "\n");
  std::fflush(stderr);
}

// Everything a render owns, torn down in reverse order whatever path the run takes.
struct Session {
  HostGLContext context;
  GLDebugLog debugLog;
  std::unique_ptr<PluginCallGuard> guard;
  PluginLibrary library;
  bool initialised = false;
  std::unique_ptr<PluginInstance> instance;
  HostTarget target;
  InputTexture input;
  VideoWriter writer;

  // Deinstantiates with the context current, and releases the GL objects only while a context
  // exists. It deinitialises with no context current and the guard disabled, then makes the
  // context current again, so the debug log is uninstalled and the context destroyed with it
  // current. The observer is detached before the unload.
  void Shutdown(std::ostream& log) {
    if (instance && instance->Live()) {
      const FFResult r = instance->Deinstantiate();
      if (r != FF_SUCCESS) log << "warning: FF_DEINSTANTIATE_GL failed\n";
    }
    instance.reset();
    if (context.Valid()) {
      target.Release();
      input.Release();
    }
    if (initialised) {
      // FF_DEINITIALISE is not guaranteed a context; give it none, and check nothing.
      if (guard) guard->SetEnabled(false);
      if (context.Valid()) HostGLContext::ReleaseCurrent();
      if (library.Deinitialise() != FF_SUCCESS) log << "warning: FF_DEINITIALISE failed\n";
      // Cleared so that a second Shutdown does not deinitialise again.
      initialised = false;
      if (context.Valid()) context.MakeCurrent();
    }
    library.SetObserver(nullptr);
    library.Unload();
    if (context.Valid()) debugLog.Uninstall();
    context.Destroy();
  }
};

}  // namespace

// Writes into *resultOut when given, otherwise into a local. Errors before the Session exists
// return with no GL to undo; later ones go through finish.
int RunRender(const RenderOptions& opt, RenderResult* resultOut, std::ostream& log) {
  RenderResult local;
  RenderResult& res = resultOut ? *resultOut : local;
  res = RenderResult();
  // res.error keeps the first message, while the exit code and the log take every call.
  auto fail = [&](int code, const std::string& message) {
    res.exitCode = code;
    if (res.error.empty()) res.error = message;
    log << "error: " << message << "\n";
    return code;
  };

  // ---- options that need no files ----
  if (opt.pluginPath.empty()) return fail(kExitBadInput, "no plugin given (--plugin PATH)");
  // Width and height are both 0 (taken from the input or defaulted) or both set; 640x0 is
  // rejected.
  if (opt.width < 0 || opt.height < 0 || (opt.width == 0) != (opt.height == 0))
    return fail(kExitBadInput, "the size must be two positive numbers, WxH");
  // -1 means "until the input ends"; for the test scene it becomes 100.
  if (opt.frames == 0 || opt.frames < -1) return fail(kExitBadInput, "the frame count must be at least 1");
  if (opt.startFrame < 0) return fail(kExitBadInput, "the start frame must be at least 0");
  // 0 means taking the input's rate, or 30.
  if (opt.fps < 0.0 || !std::isfinite(opt.fps)) return fail(kExitBadInput, "the frame rate must be positive");
  // Written as !(bpm > 0) so that NaN is rejected as well.
  if (!(opt.bpm > 0.0) || !std::isfinite(opt.bpm)) return fail(kExitBadInput, "the tempo must be positive");
  // A negative resizeFrame turns the resize off.
  if (opt.resizeFrame >= 0 && (opt.resizeWidth <= 0 || opt.resizeHeight <= 0))
    return fail(kExitBadInput, "the resize size must be positive");

  // ---- the frame source ----
  QuietFFmpegLog();
  VideoReader reader;
  std::unique_ptr<TestScene> scene;
  int width = opt.width, height = opt.height;
  double fps = opt.fps;
  int frames = opt.frames;
  if (!opt.inputPath.empty()) {
    std::string err;
    if (!reader.Open(opt.inputPath, &err)) return fail(kExitBadInput, err);
    if (width == 0) {
      width = reader.Width();
      height = reader.Height();
    }
    if (fps == 0.0) fps = reader.FrameRate() > 0.0 ? reader.FrameRate() : 30.0;
  } else {
    if (width == 0) {
      width = 640;
      height = 360;
    }
    if (fps == 0.0) fps = 30.0;
    if (frames < 0) frames = 100;
    TestSceneDesc desc;
    desc.width = width;
    desc.height = height;
    desc.fps = fps;
    desc.alphaKey = opt.sceneAlpha;
    scene = std::make_unique<TestScene>(desc);
  }
  // Checked here so that a size taken from the input file is limited too.
  if (width > 16384 || height > 16384) return fail(kExitBadInput, "the size is larger than 16384");
  // The --input-hw size defaults to the content size and may be larger but not smaller; for
  // example 1024x512 for 640x360 content.
  const int hwW = opt.inputHwWidth > 0 ? opt.inputHwWidth : width;
  const int hwH = opt.inputHwHeight > 0 ? opt.inputHwHeight : height;
  if (hwW < width || hwH < height)
    return fail(kExitBadInput, "--input-hw " + std::to_string(hwW) + "x" + std::to_string(hwH) +
                                   " is smaller than the input " + std::to_string(width) + "x" + std::to_string(height));
  res.width = width;
  res.height = height;

  // ---- the output ----
  // Every file the run will write is tried before the first frame, so that a bad path is a bad
  // command line and not a failure after the whole render. For PNG frames that is the first
  // frame's file.
  const bool pngOut = !opt.outPath.empty() && EndsWithNoCase(opt.outPath, ".png");
  if (!opt.outPath.empty()) {
    // A single PNG frame may use a plain file name; several frames need a pattern. A '%' that is
    // not a valid pattern gets its own message.
    if (pngOut && !IsFramePattern(opt.outPath) && frames != 1) {
      if (opt.outPath.find('%') != std::string::npos)
        return fail(kExitBadInput, "PNG output pattern '" + opt.outPath + "' must hold one %d or %0Nd");
      return fail(kExitBadInput, "PNG output of several frames needs a pattern such as out/frame_%04d.png");
    }
    std::string err;
    // For PNG output only the frame 0 file is tried.
    if (!CheckWritable(pngOut ? ExpandFramePattern(opt.outPath, 0) : opt.outPath, &err))
      return fail(kExitBadInput, err);
  }
  if (!opt.contactSheetPath.empty()) {
    std::string err;
    if (!EndsWithNoCase(opt.contactSheetPath, ".png")) return fail(kExitBadInput, "the contact sheet is a .png file");
    if (!CheckWritable(opt.contactSheetPath, &err)) return fail(kExitBadInput, err);
  }

  Session s;
  // Shuts down, then copies the guard's counts. An exit code already set by fail is kept;
  // otherwise code is used.
  auto finish = [&](int code) {
    s.Shutdown(log);
    if (s.guard) {
      res.stateLeaks = s.guard->StateLeaks();
      res.glErrors = s.guard->GLErrors();
      res.hostErrors = s.guard->HostErrors();
    }
    if (res.exitCode == kExitOk) res.exitCode = code;
    return res.exitCode;
  };

  // ---- GL ----
  {
    std::string err;
    if (!s.context.Create(4, 1, true, &err)) return fail(kExitFailure, "cannot make an OpenGL 4.1 context: " + err);
  }
  const bool haveDebug = s.debugLog.Install();
  if (!haveDebug) log << "note: no GL debug output on this context; GL errors are checked with glGetError only\n";
  // With no debug log the guard gets null and relies on glGetError.
  s.guard = std::make_unique<PluginCallGuard>(haveDebug ? &s.debugLog : nullptr);
  s.guard->SetReportDebugMessages(opt.verbose);
  std::map<std::string, size_t> seen;
  // Issues are deduplicated by their text: the first is recorded and logged, repeats only in
  // verbose mode. seen is shared with the parameter and process failures below.
  s.guard->SetIssueHandler([&](const CallIssue& issue) {
    const std::string text = issue.Describe();
    size_t& count = seen[text];
    if (count++ == 0) {
      res.findings.push_back(text);
      log << (issue.kind == CallIssue::Kind::DebugMessage ? "note: " : (opt.strict ? "error: " : "warning: ")) << text << "\n";
    } else if (opt.verbose) {
      log << "  (again) " << text << "\n";
    }
  });

  // Host objects first, so that every plugin call sees the host's framebuffer and viewport.
  {
    std::string err;
    if (!s.target.Create(width, height, &err)) return finish(fail(kExitFailure, err));
    if (!s.input.Create(width, height, hwW, hwH, &err)) return finish(fail(kExitFailure, err));
  }
  const GLint viewport[4] = {0, 0, width, height};
  ResetHostDefaults(s.target.Fbo(), viewport);
  s.guard->WatchTexture(s.input.Handle());

  // ---- load, initialise, query ----
  {
    std::string err;
    if (!s.library.Load(opt.pluginPath, &err)) return finish(fail(kExitBadInput, err));
  }
  s.library.SetObserver(s.guard.get());
  // The first plugMain call, made with the observer attached and the host's framebuffer bound.
  const FFResult initResult = s.library.Initialise();
  if (initResult != FF_SUCCESS) return finish(fail(kExitFailure, "FF_INITIALISE_V2 failed: the plugin refuses to initialise"));
  // Set only on success, so Shutdown deinitialises only a plugin that initialised.
  s.initialised = true;
  PluginInfo info;
  std::vector<ParamInfo> params;
  {
    std::string err;
    if (!s.library.QueryInfo(&info, &err)) return finish(fail(kExitFailure, err));
    if (!s.library.QueryParameters(&params, &err)) return finish(fail(kExitFailure, err));
  }
  if (info.apiMajor != 2)
    log << "warning: the plugin reports FFGL API " << info.apiMajor << "." << info.apiMinor << ", not 2.x\n";
  // 0 inputs for a source, 2 for a mixer, 1 otherwise, clamped to the input caps only when they
  // are plausible (both at most 8, min ≤ max). For example, a mixer reporting 1..4 keeps 2, and an
  // effect reporting 0..0 gets 0.
  uint32_t inputs = info.type == FF_SOURCE ? 0u : info.type == FF_MIXER ? 2u : 1u;
  if (info.minInputs <= 8 && info.maxInputs <= 8 && info.minInputs <= info.maxInputs)
    inputs = std::clamp<uint32_t>(inputs, info.minInputs, info.maxInputs);

  std::vector<ParamSetting> settings;
  for (const std::string& assignment : opt.sets) {
    std::string name, value, err;
    if (!SplitAssignment(assignment, &name, &value))
      return finish(fail(kExitBadInput, "--set needs Name=Value, not '" + assignment + "'"));
    ParamSetting setting;
    // Resolved against the parameter table before any instance exists, so a bad name or value is a
    // command-line error.
    if (!ResolveSetting(params, name, value, &setting, &err)) return finish(fail(kExitBadInput, err));
    settings.push_back(setting);
  }
  std::vector<std::pair<int, ParamSetting>> laterSettings;  // from that frame on
  for (const std::string& timed : opt.setsAt) {
    // rfind, so the value may itself hold '@'; "Mix=0.5@120" gives name Mix, value 0.5, from frame
    // 120.
    const size_t at = timed.rfind('@');
    std::string name, value, err;
    int from = -1;
    if (at == std::string::npos || !ParseInt(timed.substr(at + 1), 0, 100000000, &from) ||
        !SplitAssignment(timed.substr(0, at), &name, &value))
      return finish(fail(kExitBadInput, "--set-at needs Name=Value@FRAME, not '" + timed + "'"));
    ParamSetting setting;
    if (!ResolveSetting(params, name, value, &setting, &err)) return finish(fail(kExitBadInput, err));
    laterSettings.emplace_back(from, setting);
  }

  // ---- instantiate ----
  s.instance = std::make_unique<PluginInstance>(&s.library);
  {
    std::string err;
    if (!s.instance->Instantiate(width, height, s.target.Fbo(), &err, opt.timing ? &res.instantiateMs : nullptr))
      return finish(fail(kExitFailure, err));
    if (opt.timing) res.instantiateCpuMs = s.library.LastCallCpuMs();
  }
  // Failure is only noted, and only in verbose mode.
  if (s.instance->SetHostInfo("ffglhost", "1.0") != FF_SUCCESS && opt.verbose)
    log << "note: FF_SET_HOSTINFO answered failure (optional call)\n";
  // Each failure is counted, but it is reported once per parameter name through seen.
  auto apply = [&](const ParamSetting& setting) {
    if (s.instance->Apply(setting) != FF_SUCCESS) {
      ++res.failedCalls;
      const std::string text = "FF_SET_PARAMETER failed for '" + setting.name + "'";
      if (seen[text]++ == 0) {
        res.findings.push_back(text);
        log << (opt.strict ? "error: " : "warning: ") << text << "\n";
      }
    }
  };
  // Before frame n (-1: before the first), every call: what a host's parameter panel sends.
  auto applySettings = [&](int n) {
    // Plain settings go first, then the timed ones in command-line order, every frame. With --set
    // Mix=0 and --set-at Mix=1@10, frames 0–9 get 0, and from frame 10 on Mix is set to 0 and then
    // to 1.
    for (const ParamSetting& setting : settings) apply(setting);
    for (const auto& later : laterSettings)
      if (n >= later.first) apply(later.second);
  };
  // Since every timed frame is ≥ 0, -1 sends only the plain settings.
  applySettings(-1);

  if (!opt.outPath.empty() && !pngOut) {
    std::string err;
    if (!s.writer.Open(opt.outPath, width, height, fps, &err)) return finish(fail(kExitBadInput, err));
    if (opt.verbose) log << "note: writing " << opt.outPath << " with " << s.writer.CodecName() << "\n";
  }

  // ---- frames ----
  const bool needOutput = !opt.outPath.empty() || static_cast<bool>(opt.onFrame) || !opt.contactSheetPath.empty();
  ContactSheet sheet;
  RgbaImage inputImage, outputImage;
  int targetW = width, targetH = height;
  const int total = frames;  // -1: until the input ends
  // Start frames are counted in input frames; reaching the end at k == 0 means the file holds no
  // frame at all.
  if (reader.IsOpen()) {
    // Input frames before the start are decoded and dropped; a shorter input loops.
    for (int k = 0; k < opt.startFrame; ++k) {
      std::string err;
      // Read fails with an empty err at the end of the input, and with a message on a real error.
      if (reader.Read(&inputImage, width, height, &err)) continue;
      if (!err.empty()) return finish(fail(kExitFailure, err));
      if (k == 0) return finish(fail(kExitBadInput, "'" + opt.inputPath + "' holds no video frame"));
      if (!reader.Rewind(&err) || !reader.Read(&inputImage, width, height, &err))
        return finish(fail(kExitFailure, err.empty() ? "cannot loop the input" : err));
    }
  }
  // With total -1 only the reader's end stops the loop; the scene path always has a count.
  for (int n = 0; total < 0 || n < total; ++n) {
    const int inputFrame = opt.startFrame + n;
    // Input.
    if (scene) {
      scene->Render(inputFrame, &inputImage);
    } else {
      std::string err;
      if (!reader.Read(&inputImage, width, height, &err)) {
        if (!err.empty()) return finish(fail(kExitFailure, err));
        if (total < 0) break;  // the whole input, done
        if (n == 0) return finish(fail(kExitBadInput, "'" + opt.inputPath + "' holds no video frame"));
        // A finite count longer than the input loops back to its start.
        if (!reader.Rewind(&err) || !reader.Read(&inputImage, width, height, &err))
          return finish(fail(kExitFailure, err.empty() ? "cannot loop the input" : err));
      }
    }
    Premultiply(inputImage);  // straight alpha from files and the scene; FFGL wants premultiplied
    s.input.Upload(inputImage);

    // Counted in output frames (n), not input frames. The target is remade at the new size and the
    // host defaults are reset to its viewport before FF_RESIZE; the input texture keeps its size.
    if (opt.resizeFrame >= 0 && n == opt.resizeFrame) {
      std::string err;
      if (!s.target.Create(opt.resizeWidth, opt.resizeHeight, &err)) return finish(fail(kExitFailure, err));
      targetW = opt.resizeWidth;
      targetH = opt.resizeHeight;
      const GLint vp[4] = {0, 0, targetW, targetH};
      ResetHostDefaults(s.target.Fbo(), vp);
      if (s.instance->Resize(targetW, targetH) != FF_SUCCESS) {
        ++res.failedCalls;
        res.findings.push_back("FF_RESIZE failed");
        log << (opt.strict ? "error: " : "warning: ") << "FF_RESIZE failed\n";
      }
    }
    // Transparent black each frame, so a frame the plugin does not draw reads back as zero.
    s.target.Clear(0.0f, 0.0f, 0.0f, 0.0f);

    // Host values, then the frame.
    const double seconds = inputFrame / fps;
    if (opt.sendTime) s.instance->SetTime(opt.timeUnit == TimeUnit::Milliseconds ? seconds * 1000.0 : seconds);
    // Assumes 4 beats to a bar, with the phase as its fractional part. For example, 120 bpm at 1.0
    // s is 0.5 bar, phase 0.5.
    const double bars = seconds * opt.bpm / 60.0 / 4.0;
    s.instance->SetBeatInfo(static_cast<float>(opt.bpm), static_cast<float>(bars - std::floor(bars)));
    applySettings(n);

    FFGLTextureStruct tex = s.input.Descriptor();
    // A mixer gets the same texture as both inputs; zero inputs pass a null list.
    FFGLTextureStruct* list[2] = {&tex, &tex};
    double ms = 0.0;
    const FFResult r = s.instance->ProcessInputs(inputs ? list : nullptr, inputs, s.target.Fbo(),
                                                 opt.timing ? &ms : nullptr);
    if (opt.timing) res.processMs.push_back(ms);
    if (opt.timing && n == 0) res.firstFrameCpuMs = s.library.LastCallCpuMs();
    if (r != FF_SUCCESS) {
      ++res.failedCalls;
      const std::string text = "FF_PROCESS_OPENGL failed";
      if (seen[text]++ == 0) {
        // The frame of the first failure is noted; later failures are only counted.
        res.findings.push_back(text + " (first at frame " + std::to_string(n) + ")");
        log << (opt.strict ? "error: " : "warning: ") << text << " (first at frame " << n << ")\n";
      }
    }

    if (needOutput) {
      s.target.Read(&outputImage);
      if (opt.onFrame) opt.onFrame(n, inputImage, outputImage);
      if (!opt.contactSheetPath.empty()) sheet.Add(n, inputImage, outputImage);
      std::string err;
      if (pngOut) {
        if (!WritePng(ExpandFramePattern(opt.outPath, n), outputImage, &err)) return finish(fail(kExitFailure, err));
      } else if (s.writer.IsOpen()) {
        if (!s.writer.Write(outputImage, &err)) return finish(fail(kExitFailure, err));
      }
    }
    ++res.framesRendered;
    // Drawn only when the total is known.
    if (opt.progress && total > 0) DrawProgress(n + 1, total);
  }

  // ---- shut down ----
  if (s.writer.IsOpen()) {
    std::string err;
    // Closed before the contact sheet is written, and a close error fails the run.
    if (!s.writer.Close(&err)) return finish(fail(kExitFailure, err));
  }
  if (!opt.contactSheetPath.empty()) {
    std::string err;
    if (!sheet.Write(opt.contactSheetPath, &err)) return finish(fail(kExitFailure, err));
  }
  // The normal path shuts down directly; the guard always exists here.
  s.Shutdown(log);
  res.stateLeaks = s.guard->StateLeaks();
  res.glErrors = s.guard->GLErrors();
  res.hostErrors = s.guard->HostErrors();
  // Warm-up frames are left out of the stats but kept in processMs.
  if (opt.timing) res.timing = ComputeTiming(res.processMs, opt.warmupFrames);

  // The counts only warn, unless --strict turns them into a failed exit.
  if (res.stateLeaks || res.glErrors || res.hostErrors || res.failedCalls) {
    char summary[200];
    std::snprintf(summary, sizeof summary,
                  "%zu GL state leak(s), %zu GL error(s) in plugin calls, %zu host GL error(s), %zu failed call(s)",
                  res.stateLeaks, res.glErrors, res.hostErrors, res.failedCalls);
    if (opt.strict) return fail(kExitFailure, std::string("strict check failed: ") + summary);
    log << "warning: " << summary << "\n";
  }
  res.exitCode = kExitOk;
  return kExitOk;
}

}  // namespace fxhost
