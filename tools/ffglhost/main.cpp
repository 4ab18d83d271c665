// ffglhost: a headless FFGL 2.x host. Loads any FFGL plugin by path and drives it the way a
// real host does (see tools/hostlib/Render.h for the call sequence).
//
//   ffglhost info PLUGIN [--no-gl] [--strict] [--thumbnail OUT.png]
//   ffglhost render --plugin PLUGIN [--input FILE] [--size WxH] [--frames N] [--set Name=Value]...
//                   [--out FILE | --no-output] [--strict] [--timing] ...
//   ffglhost compare A.png B.png [--frames N] [--tolerance D] [--within P] [--mean M] [--diff FILE]
//   ffglhost thumbnail FRAME.png [--crop WxH+X+Y] [--png OUT.png] [--source OUT.cpp --symbol NAME]
//                     (ThumbnailCommand.cpp)
//
// Exit codes: 0 success, 1 a failure while running (plugin, GL, or a --strict check),
// 2 a bad command line or bad input (missing file, unknown parameter, value out of range, ...).
#include "tools/hostlib/FileSystem.h"
#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/GLDebug.h"
#include "tools/hostlib/GLStateChecker.h"
#include "tools/hostlib/Image.h"
#include "tools/hostlib/Parse.h"
#include "tools/hostlib/HostTarget.h"
#include "tools/hostlib/PluginCallGuard.h"
#include "tools/hostlib/PluginInstance.h"
#include "tools/hostlib/PluginLibrary.h"
#include "tools/hostlib/Render.h"
#include "tools/hostlib/Thumbnail.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

// Receives the arguments after the command word, as a plain vector, not the Args cursor.
int RunThumbnailCommand(const std::vector<std::string>& args);  // ThumbnailCommand.cpp

namespace {

using fxhost::kExitBadInput;
using fxhost::kExitFailure;
using fxhost::kExitOk;
using fxhost::ParseInt;

// Printed to stdout only by "help". Every other message goes to stderr.
const char kUsage[] =
    "usage:\n"
    "  ffglhost info PLUGIN [--no-gl] [--strict] [--thumbnail OUT.png]\n"
    "  ffglhost render --plugin PLUGIN [options]\n"
    "  ffglhost compare A.png B.png [options]\n"
    "  ffglhost thumbnail FRAME.png [--crop WxH+X+Y] [--png OUT.png] [--source OUT.cpp --symbol NAME]\n"
    "                     [--note TEXT]...\n"
    "  ffglhost help\n"
    "\n"
    "info: plugin information and the parameter table. Display names (code 51) need a GL\n"
    "  instance; with --no-gl they show as '-'. The thumbnail line gives the size of the\n"
    "  plugin's own thumbnail; --thumbnail OUT.png writes it.\n"
    "\n"
    "thumbnail: a rendered frame as a plugin thumbnail, opaque over black: a PNG, and a C++\n"
    "  source file (a ThumbnailPicture named by --symbol; --note lines head it). --crop keeps\n"
    "  the WxH rectangle whose top-left pixel is X,Y.\n"
    "\n"
    "render options:\n"
    "  --plugin PATH       the plugin library\n"
    "  --input FILE        video, image, or image sequence (e.g. frames/%04d.png);\n"
    "                      default: the built-in moving test scene\n"
    "  --scene-alpha       the test scene with an alpha key (transparent background)\n"
    "  --size WxH          output size (default: the input's size; scene 640x360)\n"
    "  --frames N          frames to render (default: the whole input; scene 100);\n"
    "                      a shorter input loops\n"
    "  --start N           begin at input frame N (default 0): the frames before it are\n"
    "                      skipped, the host time starts at N / fps; the first frame\n"
    "                      rendered is still written as frame 0\n"
    "  --fps F             frame clock: host time advances 1/F s per frame (default: the\n"
    "                      input's rate, else 30)\n"
    "  --time-unit ms|s    unit of the host time sent with FF_SET_TIME (default ms)\n"
    "  --no-time           never send FF_SET_TIME\n"
    "  --bpm B             tempo sent with FF_SET_BEATINFO (default 120); the bar phase\n"
    "                      advances with the host time, 4 beats per bar\n"
    "  --set Name=Value    set a parameter (repeatable): ranged ones by number within their\n"
    "                      range, options by entry label (--set Render_Scale=50%)\n"
    "  --set-at Name=Value@N  the same from frame N on (repeatable; 0 = the first frame):\n"
    "                      a parameter changed during the run, as from a host's panel\n"
    "  --input-hw WxH      upload the input into a larger texture (exercises maxUV)\n"
    "  --resize WxH@N      call FF_RESIZE and render at WxH from frame N on\n"
    "  --out PATH          PNG frames (out/frame_%04d.png; straight alpha) or a video\n"
    "                      (.mp4 etc.; H.264 if available, else MPEG-4; composited over black)\n"
    "                      missing output directories are made; an output that cannot be\n"
    "                      written is refused before the first frame (exit 2)\n"
    "  --contact-sheet PNG input beside output for 4 frames spread over the run\n"
    "  --no-output         write nothing (benchmarks)\n"
    "  --strict            GL errors, GL state leaks and failed calls fail the run\n"
    "  --timing            print timing of the process call (glFinish before and after):\n"
    "                      timing: median_ms=... mean_ms=... frames=...\n"
    "                      and the cold start: FF_INSTANTIATE_GL and the first frame,\n"
    "                      wall and process CPU time:\n"
    "                      startup: instantiate_ms=... first_frame_ms=... ...\n"
    "  --frame-times       --timing, and every frame's process call in order:\n"
    "                      frame_ms: 12.345 11.987 ...\n"
    "  --warmup N          frames left out of the timing statistics (default 3)\n"
    "  --no-progress       no progress bar (shown only when stderr is a terminal)\n"
    "  --verbose           report every finding and GL debug message\n"
    "\n"
    "compare: two PNG pictures, or two frame patterns with --frames N, pixel by pixel (the\n"
    "  stored, straight-alpha values); fails when a frame is outside the tolerance:\n"
    "  --frames N          frames 0..N-1 of two patterns such as a/frame_%04d.png\n"
    "  --tolerance D       a pixel matches when no channel differs by more than D (default 0)\n"
    "  --within P          at least P percent of the pixels must match (default 100)\n"
    "  --mean M            the mean channel difference may be at most M (default: no limit)\n"
    "  --diff PATH         for each frame outside the tolerance, the difference x16 as a PNG\n"
    "                      (a pattern with several frames)\n"
    "\n"
    "exit codes: 0 success, 1 failure while running (compare: a frame outside the tolerance),\n"
    "  2 bad command line or input\n";

// Each command-line error in main.cpp goes through here, and callers return its value at once, so
// a bad command line always exits with 2.
int Usage(const std::string& message) {
  std::cerr << "error: " << message << "\n(run 'ffglhost help' for the options)\n";
  return kExitBadInput;
}

// The whole text must be consumed, so "1.5x" and "" are refused. strtod parses "inf" and "nan",
// but isfinite refuses them.
bool ParseDouble(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// "640x360" with both sides at least 1.
bool ParseSize(const std::string& text, int* w, int* h) {
  // Splits at the first 'x' or 'X'. For "640x360", ParseInt receives "640" and "360", each of
  // which must lie in 1..16384.
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  return ParseInt(text.substr(0, x), 1, 16384, w) && ParseInt(text.substr(x + 1), 1, 16384, h);
}

std::string FormatFloat(float v) {
  char buf[32];
  // %g keeps six significant digits and drops trailing zeros: 0.5 prints as "0.5", 1 as "1", and
  // 1000000 as "1e+06".
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

// Command-line cursor: "--name value" and "--name=value".
struct Args {
  // The arguments without the program name.
  std::vector<std::string> list;
  // Index of the next unread argument. Each command takes an argument with list[pos++], so by the
  // time Value runs, list[pos - 1] is the option itself.
  size_t pos = 0;
  bool Done() const { return pos >= list.size(); }
  const std::string& Peek() const { return list[pos]; }
  // For an option: takes its value from "=value" or the next argument.
  bool Value(const std::string& option, std::string* value, std::string* error) {
    // Relies on the caller having already advanced pos past the option.
    const std::string& arg = list[pos - 1];
    const size_t eq = arg.find('=');
    // Only arguments starting with "--" may carry "=value", and the split is at the first '=':
    // "--set=Gain=2" yields "Gain=2". "--out=" yields an empty value, which the callers that need
    // a name refuse.
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      *value = arg.substr(eq + 1);
      return true;
    }
    // The option was the last argument, so there is no value to take.
    if (pos >= list.size()) {
      *error = option + " needs a value";
      return false;
    }
    *value = list[pos++];
    // The next argument is taken whatever it looks like, so "--out --strict" takes "--strict" as
    // the file name.
    return true;
  }
};

// "--out=a.png" gives "--out". A bare argument, or one starting with a single '-', is returned
// unchanged. This lets each command compare option names whichever form was used.
std::string OptionName(const std::string& arg) {
  const size_t eq = arg.find('=');
  return arg.rfind("--", 0) == 0 && eq != std::string::npos ? arg.substr(0, eq) : arg;
}

// ---- info ------------------------------------------------------------------------------------

int RunInfo(Args& args) {
  std::string pluginPath, thumbnailPath;
  bool useGL = true, strict = false;
  while (!args.Done()) {
    // Advance first, so that Value finds this option at pos - 1.
    const std::string arg = args.list[args.pos++];
    const std::string name = OptionName(arg);
    std::string value, err;
    if (name == "--no-gl") {
      useGL = false;
    } else if (name == "--strict") {
      strict = true;
    } else if (name == "--plugin") {
      if (!args.Value(name, &pluginPath, &err)) return Usage(err);
    } else if (name == "--thumbnail") {
      if (!args.Value(name, &thumbnailPath, &err)) return Usage(err);
      if (thumbnailPath.empty()) return Usage("--thumbnail needs a .png file name");
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option '" + arg + "' for info");
    } else if (pluginPath.empty()) {
      pluginPath = arg;
    } else {
      return Usage("info takes one plugin, got also '" + arg + "'");
    }
  }
  if (pluginPath.empty()) return Usage("info needs a plugin path");
  // The thumbnail path is checked before a context is made or the plugin is loaded, so a bad path
  // exits with 2 before any GL or plugin work.
  if (!thumbnailPath.empty()) {
    std::string err;
    if (!fxhost::CheckWritable(thumbnailPath, &err)) {
      std::cerr << "error: " << err << "\n";
      return kExitBadInput;
    }
  }

  fxhost::HostGLContext context;
  fxhost::GLDebugLog debugLog;
  std::string err;
  // A context that cannot be made does not stop info: it carries on without GL, and display names
  // show as '-'.
  if (useGL && !context.Create(4, 1, true, &err)) {
    std::cerr << "note: no OpenGL context (" << err << "); display names shown as '-'\n";
    useGL = false;
  }
  const bool haveDebug = useGL && debugLog.Install();
  // The guard gets the debug log only when one was installed, and checks calls only when GL is in
  // use. Here, strict only changes the printed prefix; failing the run happens after teardown.
  fxhost::PluginCallGuard guard(haveDebug ? &debugLog : nullptr);
  guard.SetEnabled(useGL);
  guard.SetIssueHandler([&](const fxhost::CallIssue& issue) {
    if (issue.kind != fxhost::CallIssue::Kind::DebugMessage)
      std::cerr << (strict ? "error: " : "warning: ") << issue.Describe() << "\n";
  });
  fxhost::HostTarget target;
  // A small target and viewport: the instance is made only to ask for display names, and nothing
  // is rendered.
  const int vw = 64, vh = 36;
  if (useGL) {
    if (!target.Create(vw, vh, &err)) {
      std::cerr << "error: " << err << "\n";
      return kExitFailure;
    }
    const GLint vp[4] = {0, 0, vw, vh};
    fxhost::ResetHostDefaults(target.Fbo(), vp);
  }

  fxhost::PluginLibrary lib;
  // A library that will not load counts as bad input (exit 2); a plugin that loads but refuses to
  // initialise counts as a failure while running (exit 1).
  if (!lib.Load(pluginPath, &err)) {
    std::cerr << "error: " << err << "\n";
    return kExitBadInput;
  }
  lib.SetObserver(&guard);
  if (lib.Initialise() != FF_SUCCESS) {
    std::cerr << "error: FF_INITIALISE_V2 failed: the plugin refuses to initialise\n";
    return kExitFailure;
  }
  fxhost::PluginInfo info;
  std::vector<fxhost::ParamInfo> params;
  // Initialise has already succeeded, so the plugin is deinitialised before this early return.
  if (!lib.QueryInfo(&info, &err) || !lib.QueryParameters(&params, &err)) {
    std::cerr << "error: " << err << "\n";
    lib.Deinitialise();
    return kExitFailure;
  }
  int status = kExitOk;
  // Asked whether or not GL is in use. The answer is a picture, none, or broken; only broken
  // changes the exit status.
  const fxhost::ThumbnailAnswer thumbnail = fxhost::QueryThumbnail(lib);
  std::vector<std::string> displayNames(params.size(), "-");
  if (useGL) {
    fxhost::PluginInstance instance(&lib);
    if (instance.Instantiate(vw, vh, target.Fbo(), &err)) {
      for (size_t i = 0; i < params.size(); ++i) {
        std::string dn;
        // A name the plugin returns empty falls back to the parameter's own name. A failed call
        // keeps '-'.
        if (instance.DisplayName(params[i].index, &dn)) displayNames[i] = dn.empty() ? params[i].name : dn;
      }
      instance.Deinstantiate();
    } else {
      std::cerr << "warning: " << err << "; display names shown as '-'\n";
      // Info is still printed, but the run exits with 1.
      status = kExitFailure;
    }
  }

  std::printf("plugin:       %s\n", pluginPath.c_str());
  std::printf("id:           %s\n", info.id.c_str());
  std::printf("name:         %s\n", info.name.c_str());
  std::printf("api version:  %u.%u\n", info.apiMajor, info.apiMinor);
  std::printf("type:         %s (%u)\n", fxhost::PluginTypeName(info.type), info.type);
  if (info.hasExtendedInfo) {
    std::printf("version:      %u.%u\n", info.versionMajor, info.versionMinor);
    std::printf("description:  %s\n", info.description.c_str());
    std::printf("about:        %s\n", info.about.c_str());
  } else {
    std::printf("version:      - (no extended information)\n");
  }
  std::printf("inputs:       %u..%u\n", info.minInputs, info.maxInputs);
  std::printf("log callback: %s\n", lib.HasLogCallback() ? "exported" : "not exported");
  if (thumbnail.kind == fxhost::ThumbnailAnswer::Kind::Picture) {
    std::printf("thumbnail:    %dx%d\n", thumbnail.picture.width, thumbnail.picture.height);
  } else {
    std::printf("thumbnail:    none%s\n", thumbnail.kind == fxhost::ThumbnailAnswer::Kind::Broken ? " (broken)" : "");
  }
  std::printf("parameters:   %zu\n", params.size());

  // The table, columns sized to their contents.
  struct Row {
    std::string cells[7];
  };
  std::vector<Row> rows;
  rows.push_back({{"#", "name", "display name", "type", "range", "default", "options"}});
  for (size_t i = 0; i < params.size(); ++i) {
    const fxhost::ParamInfo& p = params[i];
    Row r;
    r.cells[0] = std::to_string(p.index);
    r.cells[1] = p.name;
    r.cells[2] = displayNames[i];
    r.cells[3] = fxhost::ParamTypeName(p.type);
    // Options and text parameters have no numeric range, so they show '-'.
    if (p.type == FF_TYPE_OPTION || p.isText) {
      r.cells[4] = "-";
    } else {
      r.cells[4] = p.hasRange ? FormatFloat(p.min) + " .. " + FormatFloat(p.max) : "(no range)";
    }
    if (p.isText) {
      r.cells[5] = "\"" + p.defaultText + "\"";
    } else if (p.type == FF_TYPE_OPTION) {
      r.cells[5] = FormatFloat(p.defaultValue);
      for (const fxhost::ParamElement& e : p.elements) {
        // An option's default is followed by the names of the entries that share its value. A
        // default of 1 with entries 0=Off and 1=On gives "1 (On)".
        if (e.valueValid && e.value == p.defaultValue) r.cells[5] += " (" + e.name + ")";
      }
    } else {
      r.cells[5] = FormatFloat(p.defaultValue);
    }
    for (const fxhost::ParamElement& e : p.elements) {
      if (!r.cells[6].empty()) r.cells[6] += ", ";
      // An entry whose value could not be read shows '?' in place of its value.
      r.cells[6] += (e.valueValid ? FormatFloat(e.value) : std::string("?")) + "=" + e.name;
    }
    rows.push_back(r);
  }
  // Widths include the header row. When there are no parameters, no row is printed at all, header
  // included; only "parameters: 0" remains.
  size_t widths[7] = {};
  for (const Row& r : rows)
    for (int c = 0; c < 7; ++c) widths[c] = std::max(widths[c], r.cells[c].size());
  if (params.empty()) rows.clear();
  for (const Row& r : rows) {
    std::string line = " ";
    for (int c = 0; c < 7; ++c) {
      line += " " + r.cells[c];
      // Every cell except the last is padded to its column's width plus one space. With a widest
      // "#" column of 2, "#" is followed by two spaces. Spaces left at the end of a line are
      // trimmed below.
      if (c < 6) line += std::string(widths[c] - r.cells[c].size() + 1, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }
  // Flushing stdout before the errors that follow on stderr keeps the two in order when both go to
  // the same place.
  std::fflush(stdout);
  if (thumbnail.kind == fxhost::ThumbnailAnswer::Kind::Broken) {
    std::cerr << "error: " << thumbnail.error << "\n";
    status = kExitFailure;
  }
  if (!thumbnailPath.empty()) {
    // The thumbnail is straight colour and WritePng takes premultiplied colour.
    fxhost::RgbaImage premultiplied = thumbnail.picture;
    fxhost::Premultiply(premultiplied);
    // A plugin without a picture fails the run, but only when a thumbnail file was asked for.
    if (thumbnail.kind != fxhost::ThumbnailAnswer::Kind::Picture) {
      std::cerr << "error: the plugin has no thumbnail to write to " << thumbnailPath << "\n";
      status = kExitFailure;
    } else if (!fxhost::WritePng(thumbnailPath, premultiplied, &err)) {
      std::cerr << "error: " << err << "\n";
      status = kExitFailure;
    }
  }

  // Teardown runs in this order: the guard stops checking, the target and the current context are
  // released, the plugin is deinitialised and unloaded, and then the context is made current
  // again. GL calls need a current context, so the debug log can be uninstalled before the context
  // is destroyed.
  guard.SetEnabled(false);
  if (useGL) {
    target.Release();
    fxhost::HostGLContext::ReleaseCurrent();
  }
  if (lib.Deinitialise() != FF_SUCCESS) std::cerr << "warning: FF_DEINITIALISE failed\n";
  lib.SetObserver(nullptr);
  lib.Unload();
  if (useGL) {
    context.MakeCurrent();
    debugLog.Uninstall();
    context.Destroy();
  }
  // Strict makes leaks and errors counted during the run fail it with 1, even when everything else
  // succeeded.
  if (strict && (guard.StateLeaks() || guard.GLErrors() || guard.HostErrors())) {
    std::cerr << "error: strict check failed: " << guard.StateLeaks() << " GL state leak(s), " << guard.GLErrors()
              << " GL error(s)\n";
    return kExitFailure;
  }
  return status;
}

// ---- render ----------------------------------------------------------------------------------

int RunRenderCommand(Args& args) {
  // Filled from the command line here, then passed as a whole to RunRender, which does all the
  // work.
  fxhost::RenderOptions opt;
  bool noOutput = false, noProgress = false, frameTimes = false;
  while (!args.Done()) {
    const std::string arg = args.list[args.pos++];
    const std::string name = OptionName(arg);
    std::string v, err;
    // Reads the current option's value into v, and any error into err.
    auto need = [&]() { return args.Value(name, &v, &err); };
    if (name == "--plugin") {
      if (!need()) return Usage(err);
      opt.pluginPath = v;
    } else if (name == "--input") {
      if (!need()) return Usage(err);
      opt.inputPath = v;
    } else if (name == "--scene-alpha") {
      opt.sceneAlpha = true;
    } else if (name == "--size") {
      if (!need()) return Usage(err);
      if (!ParseSize(v, &opt.width, &opt.height))
        return Usage("--size needs WxH with both sides from 1 to 16384, not '" + v + "'");
    } else if (name == "--frames") {
      if (!need()) return Usage(err);
      if (!ParseInt(v, 1, 100000000, &opt.frames)) return Usage("--frames needs a whole number of at least 1, not '" + v + "'");
    } else if (name == "--start") {
      if (!need()) return Usage(err);
      if (!ParseInt(v, 0, 100000000, &opt.startFrame)) return Usage("--start needs a whole number, not '" + v + "'");
    } else if (name == "--fps") {
      if (!need()) return Usage(err);
      // Zero and negative rates are refused, as are rates above 10000: 10000 passes, 10001 does
      // not.
      if (!ParseDouble(v, &opt.fps) || !(opt.fps > 0.0) || opt.fps > 10000.0)
        return Usage("--fps needs a positive number, not '" + v + "'");
    } else if (name == "--time-unit") {
      if (!need()) return Usage(err);
      if (v == "ms") {
        opt.timeUnit = fxhost::TimeUnit::Milliseconds;
      } else if (v == "s") {
        opt.timeUnit = fxhost::TimeUnit::Seconds;
      } else {
        return Usage("--time-unit is ms or s, not '" + v + "'");
      }
    } else if (name == "--no-time") {
      opt.sendTime = false;
    } else if (name == "--bpm") {
      if (!need()) return Usage(err);
      if (!ParseDouble(v, &opt.bpm) || !(opt.bpm > 0.0) || opt.bpm > 1000.0)
        return Usage("--bpm needs a tempo above 0 and up to 1000, not '" + v + "'");
    } else if (name == "--set") {
      if (!need()) return Usage(err);
      // Only the form is checked here, with a non-empty name and an '='. "=5" is refused, while
      // "Gain=" passes, and the text is stored as given.
      if (v.find('=') == std::string::npos || v[0] == '=') return Usage("--set needs Name=Value, not '" + v + "'");
      opt.sets.push_back(v);
    } else if (name == "--set-at") {
      if (!need()) return Usage(err);
      // Only the presence of '=' and '@' is checked here; the frame number is not parsed at this
      // point.
      if (v.find('=') == std::string::npos || v[0] == '=' || v.rfind('@') == std::string::npos)
        return Usage("--set-at needs Name=Value@FRAME, not '" + v + "'");
      opt.setsAt.push_back(v);
    } else if (name == "--frame-times") {
      opt.timing = true;
      frameTimes = true;
    } else if (name == "--input-hw") {
      if (!need()) return Usage(err);
      if (!ParseSize(v, &opt.inputHwWidth, &opt.inputHwHeight)) return Usage("--input-hw needs WxH, not '" + v + "'");
    } else if (name == "--resize") {
      if (!need()) return Usage(err);
      // Splits at the first '@': "1280x720@50" gives a 1280x720 size from frame 50 on.
      const size_t at = v.find('@');
      if (at == std::string::npos || !ParseSize(v.substr(0, at), &opt.resizeWidth, &opt.resizeHeight) ||
          !ParseInt(v.substr(at + 1), 0, 100000000, &opt.resizeFrame))
        return Usage("--resize needs WxH@FRAME, not '" + v + "'");
    } else if (name == "--out" || name == "-o") {
      if (!need()) return Usage(err);
      if (v.empty()) return Usage("--out needs a file name");
      opt.outPath = v;
    } else if (name == "--contact-sheet") {
      if (!need()) return Usage(err);
      if (v.empty()) return Usage("--contact-sheet needs a .png file name");
      opt.contactSheetPath = v;
    } else if (name == "--no-output") {
      noOutput = true;
    } else if (name == "--strict") {
      opt.strict = true;
    } else if (name == "--timing") {
      opt.timing = true;
    } else if (name == "--warmup") {
      if (!need()) return Usage(err);
      if (!ParseInt(v, 0, 100000000, &opt.warmupFrames)) return Usage("--warmup needs a whole number, not '" + v + "'");
    } else if (name == "--no-progress" || name == "--quiet") {
      noProgress = true;
    } else if (name == "--verbose" || name == "-v") {
      opt.verbose = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option '" + arg + "' for render");
    } else if (opt.pluginPath.empty()) {
      // Only the first bare argument becomes the plugin path; a second one is refused.
      opt.pluginPath = arg;  // a bare plugin path is accepted too
    } else {
      return Usage("unexpected argument '" + arg + "'");
    }
  }
  if (opt.pluginPath.empty()) return Usage("render needs --plugin PATH");
  if (noOutput && !opt.outPath.empty()) return Usage("--out and --no-output exclude each other");
  // Only a note: rendering without output is allowed, for example as a check.
  if (!noOutput && opt.outPath.empty() && opt.contactSheetPath.empty())
    std::cerr << "note: no --out given; frames are rendered but not written (--no-output silences this)\n";
  // A progress bar is shown only when stderr is a terminal and it was not turned off.
  opt.progress = !noProgress && isatty(STDERR_FILENO);

  fxhost::RenderResult result;
  const int code = fxhost::RunRender(opt, &result, std::cerr);
  // Timing lines go to stdout and only after a successful run. The startup line reads the first
  // frame's time, so it needs at least one recorded frame.
  if (opt.timing && code == kExitOk) {
    std::printf("timing: median_ms=%.3f mean_ms=%.3f min_ms=%.3f max_ms=%.3f frames=%d\n", result.timing.medianMs,
                result.timing.meanMs, result.timing.minMs, result.timing.maxMs, result.timing.frames);
    if (!result.processMs.empty()) {
      std::printf("startup: instantiate_ms=%.3f first_frame_ms=%.3f instantiate_cpu_ms=%.3f first_frame_cpu_ms=%.3f\n",
                  result.instantiateMs, result.processMs.front(), result.instantiateCpuMs, result.firstFrameCpuMs);
    }
    if (frameTimes) {
      std::printf("frame_ms:");
      for (const double ms : result.processMs) std::printf(" %.3f", ms);
      std::printf("\n");
    }
  }
  // The summary goes to stderr, so stdout holds only the timing lines.
  if (code == kExitOk) {
    std::fprintf(stderr, "rendered %d frame(s) at %dx%d%s%s\n", result.framesRendered, result.width, result.height,
                 opt.outPath.empty() ? "" : " to ", opt.outPath.c_str());
  }
  return code;
}

// ---- compare ---------------------------------------------------------------------------------

// |a - b| per channel, times 16, alpha opaque: small differences become visible.
fxhost::RgbaImage DifferenceImage(const fxhost::RgbaImage& a, const fxhost::RgbaImage& b) {
  // The caller makes sure a and b have the same size. The loop walks bytes, and every fourth byte
  // (i % 4 == 3) is alpha, set to 255. A channel difference of 5 becomes 80, and one of 20 is
  // capped at 255.
  fxhost::RgbaImage d;
  d.Resize(a.width, a.height);
  for (size_t i = 0; i < d.pixels.size(); ++i) {
    const int delta = std::abs(static_cast<int>(a.pixels[i]) - static_cast<int>(b.pixels[i]));
    d.pixels[i] = i % 4u == 3u ? 255 : static_cast<uint8_t>(std::min(255, delta * 16));
  }
  return d;
}

int RunCompare(Args& args) {
  std::vector<std::string> paths;
  int frames = 1;
  bool framesGiven = false;
  int tolerance = 0;
  // A mean limit of 255 means no limit, since a channel difference between two bytes cannot exceed
  // 255.
  double withinPercent = 100.0, maxMean = 255.0;
  std::string diffPath;
  while (!args.Done()) {
    const std::string arg = args.list[args.pos++];
    const std::string name = OptionName(arg);
    std::string v, err;
    auto need = [&]() { return args.Value(name, &v, &err); };
    if (name == "--frames") {
      if (!need()) return Usage(err);
      if (!ParseInt(v, 1, 100000000, &frames)) return Usage("--frames needs a whole number of at least 1, not '" + v + "'");
      framesGiven = true;
    } else if (name == "--tolerance") {
      if (!need()) return Usage(err);
      if (!ParseInt(v, 0, 255, &tolerance)) return Usage("--tolerance needs a whole number from 0 to 255, not '" + v + "'");
    } else if (name == "--within") {
      if (!need()) return Usage(err);
      if (!ParseDouble(v, &withinPercent) || withinPercent < 0.0 || withinPercent > 100.0)
        return Usage("--within needs a percentage from 0 to 100, not '" + v + "'");
    } else if (name == "--mean") {
      if (!need()) return Usage(err);
      if (!ParseDouble(v, &maxMean) || maxMean < 0.0) return Usage("--mean needs a number of at least 0, not '" + v + "'");
    } else if (name == "--diff") {
      if (!need()) return Usage(err);
      if (v.empty()) return Usage("--diff needs a .png file name");
      diffPath = v;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option '" + arg + "' for compare");
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2) return Usage("compare needs two pictures");
  for (const std::string& p : paths) {
    // Patterns are required only for more than one frame, so "--frames 1" still accepts plain file
    // names.
    if (framesGiven && frames > 1 && !fxhost::IsFramePattern(p))
      return Usage("with --frames, '" + p + "' must be a pattern such as out/frame_%04d.png");
  }
  if (!diffPath.empty() && frames > 1 && !fxhost::IsFramePattern(diffPath))
    return Usage("with --frames, --diff needs a pattern such as diff/frame_%04d.png");
  if (!diffPath.empty()) {
    std::string err;
    // Only frame 0's expansion is checked, before any picture is read.
    if (!fxhost::CheckWritable(fxhost::ExpandFramePattern(diffPath, 0), &err)) {
      std::cerr << "error: " << err << "\n";
      return kExitBadInput;
    }
  }

  int failed = 0;
  int worstMax = 0;
  // lowestWithin is a fraction from 0 to 1, like withinTolerance; it is printed times 100.
  double worstMean = 0.0, lowestWithin = 1.0;
  for (int n = 0; n < frames; ++n) {
    fxhost::RgbaImage a, b;
    const std::string pa = fxhost::ExpandFramePattern(paths[0], n), pb = fxhost::ExpandFramePattern(paths[1], n);
    std::string err;
    // A frame that cannot be read ends the comparison with exit 2, rather than counting as a
    // failed frame.
    if (!fxhost::ReadPng(pa, &a, &err) || !fxhost::ReadPng(pb, &b, &err)) {
      std::cerr << "error: " << err << "\n";
      return kExitBadInput;
    }
    // Pictures of different sizes count as failed, but they add nothing to the worst values and
    // get no diff picture.
    if (a.width != b.width || a.height != b.height) {
      std::printf("frame %d: sizes differ, %dx%d and %dx%d\n", n, a.width, a.height, b.width, b.height);
      ++failed;
      continue;
    }
    const fxhost::ImageDiff d = fxhost::CompareImages(a, b, tolerance);
    // A frame passes when both limits hold. For example, 99.5% of pixels within the tolerance and
    // "--within 99" pass, provided the mean is also within --mean.
    const bool ok = d.withinTolerance * 100.0 >= withinPercent && d.meanDelta <= maxMean;
    std::printf("frame %d: max %d", n, d.maxDelta);
    // The position is printed only when some channel actually differs.
    if (d.maxDelta > 0) std::printf(" at (%d,%d) channel %d", d.x, d.y, d.channel);
    std::printf(" mean %.4f within %d: %.3f%%%s\n", d.meanDelta, tolerance, d.withinTolerance * 100.0,
                ok ? "" : "  OUTSIDE THE TOLERANCE");
    worstMax = std::max(worstMax, d.maxDelta);
    worstMean = std::max(worstMean, d.meanDelta);
    lowestWithin = std::min(lowestWithin, d.withinTolerance);
    if (!ok) {
      ++failed;
      if (!diffPath.empty()) {
        const std::string out = fxhost::ExpandFramePattern(diffPath, n);
        // A diff picture that cannot be written only warns; the frame has already been counted as
        // failed.
        if (!fxhost::MakeParentDirectories(out, &err) || !fxhost::WritePng(out, DifferenceImage(a, b), &err))
          std::cerr << "warning: " << err << "\n";
      }
    }
  }
  std::printf("compare: %d frame(s), worst max %d, worst mean %.4f, lowest within %d: %.3f%% "
              "(allowed: %.3f%% within %d, mean <= %g): %s\n",
              frames, worstMax, worstMean, tolerance, lowestWithin * 100.0, withinPercent, tolerance, maxMean,
              failed ? "FAIL" : "pass");
  std::fflush(stdout);
  // Exit 1 if any frame failed, including frames whose sizes differ.
  return failed ? kExitFailure : kExitOk;
}

int Run(Args& args) {
  if (args.Done()) return Usage("no command given");
  // The command word is consumed, so each command's loop starts at its first option.
  const std::string command = args.list[args.pos++];
  if (command == "help" || command == "--help" || command == "-h") {
    std::cout << kUsage;
    return kExitOk;
  }
  if (command == "info") return RunInfo(args);
  if (command == "render") return RunRenderCommand(args);
  if (command == "compare") return RunCompare(args);
  // The remaining arguments are copied into a plain vector for the thumbnail command.
  if (command == "thumbnail")
    return RunThumbnailCommand(std::vector<std::string>(args.list.begin() + static_cast<std::ptrdiff_t>(args.pos), args.list.end()));
  return Usage("unknown command '" + command + "'");
}

}  // namespace

#ifdef _WIN32
// The command line as UTF-16, so that file names outside the ANSI code page survive; the host
// works in UTF-8 (FileSystem.h).
int wmain(int argc, wchar_t** argv) {
  Args args;
  // Each argument is converted from UTF-16 to UTF-8 before parsing, so every command sees UTF-8
  // file names.
  for (int i = 1; i < argc; ++i) args.list.push_back(fxhost::WideToUtf8(argv[i]));
  return Run(args);
}
#else
int main(int argc, char** argv) {
  Args args;
  // argv[0], the program's own name, is skipped.
  for (int i = 1; i < argc; ++i) args.list.emplace_back(argv[i]);
  return Run(args);
}
#endif
