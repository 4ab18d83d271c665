// Frame cost of several plugins (or builds of one plugin) over the same input, in one run with
// the plugins taking turns frame by frame, so that drift of a shared machine falls on all of
// them alike. Prints the median process CPU time and wall time of each plugin's process call
// (glFinish before and after) and both as a multiple of the first plugin's; checks nothing.
//
//   build/bin/fx_frame_ab [--size WxH] [--frames N] [--warmup N] [--input CLIP]
//                         PLUGIN[,Name=Value...] PLUGIN[,Name=Value...] ...
//
// --input scene takes the built-in test scene of the command-line host. The first plugin is the
// yardstick (the pass-through plugin, usually). The same library path may
// appear more than once with other settings; two builds of CellMarker (say today's and an
// earlier one) compare their frames side by side. Host time follows the input's frame clock.
#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/HostTarget.h"
#include "tools/hostlib/Image.h"
#include "tools/hostlib/PluginInstance.h"
#include "tools/hostlib/PluginLibrary.h"
#include "tools/hostlib/TestScene.h"
#include "tools/hostlib/Video.h"

namespace {

using fxbench::Median;
using fxbench::ProcessCpuMs;
using fxbench::WallMs;

struct Entry {
  std::string label, path;
  std::vector<std::string> sets;
  fxhost::PluginLibrary* library = nullptr;
  std::unique_ptr<fxhost::PluginInstance> instance;
  std::vector<fxhost::ParamSetting> settings;
  std::vector<double> cpu, wall;
};

int Usage() {
  std::fprintf(stderr,
               "usage: fx_frame_ab [--size WxH] [--frames N] [--warmup N] [--input CLIP] "
               "PLUGIN[,Name=Value...] PLUGIN...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int w = 1920, h = 1080, frames = 40, warmup = 10;
  std::string input = std::string(FX_SOURCE_DIR) + "/data/walkers-768x576.mp4";
  std::vector<Entry> entries;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--size" && a + 1 < argc) {
      if (std::sscanf(argv[++a], "%dx%d", &w, &h) != 2 || w < 16 || h < 16) return Usage();
    } else if (arg == "--frames" && a + 1 < argc) {
      frames = std::max(2, std::atoi(argv[++a]));
    } else if (arg == "--warmup" && a + 1 < argc) {
      warmup = std::max(0, std::atoi(argv[++a]));
    } else if (arg == "--input" && a + 1 < argc) {
      input = argv[++a];
    } else if (!arg.empty() && arg[0] != '-') {
      Entry e;
      e.label = arg;
      std::stringstream parts(arg);
      std::string part;
      std::getline(parts, e.path, ',');
      while (std::getline(parts, part, ',')) e.sets.push_back(part);
      entries.push_back(std::move(e));
    } else {
      return Usage();
    }
  }
  if (entries.empty() || warmup >= frames) return Usage();

  fxhost::HostGLContext context;
  std::string err;
  if (!context.Create(4, 1, false, &err)) {
    std::fprintf(stderr, "no GL context: %s\n", err.c_str());
    return 1;
  }
  fxhost::QuietFFmpegLog();
  fxhost::VideoReader reader;
  std::unique_ptr<fxhost::TestScene> scene;
  if (input == "scene") {
    fxhost::TestSceneDesc desc;
    desc.width = w;
    desc.height = h;
    scene = std::make_unique<fxhost::TestScene>(desc);
  } else if (!reader.Open(input, &err)) {
    std::fprintf(stderr, "cannot open %s: %s\n", input.c_str(), err.c_str());
    return 1;
  }
  fxhost::HostTarget target;
  fxhost::InputTexture texture;
  if (!target.Create(w, h, &err) || !texture.Create(w, h, 0, 0, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }

  // One library per path, shared by the entries that name it.
  std::map<std::string, std::unique_ptr<fxhost::PluginLibrary>> libraries;
  for (Entry& e : entries) {
    auto& lib = libraries[e.path];
    if (!lib) {
      lib = std::make_unique<fxhost::PluginLibrary>();
      if (!lib->Load(e.path, &err) || lib->Initialise() != FF_SUCCESS) {
        std::fprintf(stderr, "cannot load %s: %s\n", e.path.c_str(), err.c_str());
        return 1;
      }
    }
    e.library = lib.get();
    std::vector<fxhost::ParamInfo> params;
    if (!e.library->QueryParameters(&params, &err)) {
      std::fprintf(stderr, "%s: %s\n", e.path.c_str(), err.c_str());
      return 1;
    }
    for (const std::string& s : e.sets) {
      std::string name, value;
      fxhost::ParamSetting setting;
      if (!fxhost::SplitAssignment(s, &name, &value) ||
          !fxhost::ResolveSetting(params, name, value, &setting, &err)) {
        std::fprintf(stderr, "%s: %s\n", s.c_str(), err.c_str());
        return 1;
      }
      e.settings.push_back(setting);
    }
    e.instance = std::make_unique<fxhost::PluginInstance>(e.library);
    if (!e.instance->Instantiate(w, h, target.Fbo(), &err)) {
      std::fprintf(stderr, "cannot instantiate %s: %s\n", e.label.c_str(), err.c_str());
      return 1;
    }
    for (const fxhost::ParamSetting& s : e.settings) e.instance->Apply(s);
  }

  const double fps = !scene && reader.FrameRate() > 0.0 ? reader.FrameRate() : 30.0;
  fxhost::RgbaImage image;
  for (int n = 0; n < frames; ++n) {
    if (scene) {
      scene->Render(n, &image);
    } else if (!reader.Read(&image, w, h, &err)) {
      if (!err.empty() || !reader.Rewind(&err) || !reader.Read(&image, w, h, &err)) {
        std::fprintf(stderr, "cannot read the input: %s\n", err.c_str());
        return 1;
      }
    }
    fxhost::Premultiply(image);
    texture.Upload(image);
    const double seconds = n / fps;
    // Each frame starts with the next plugin, so no plugin always runs first.
    for (size_t k = 0; k < entries.size(); ++k) {
      Entry& e = entries[(static_cast<size_t>(n) + k) % entries.size()];
      e.instance->SetTime(seconds * 1000.0);
      const double bars = seconds * 120.0 / 240.0;
      e.instance->SetBeatInfo(120.f, static_cast<float>(bars - static_cast<int>(bars)));
      target.Clear(0.f, 0.f, 0.f, 0.f);
      FFGLTextureStruct tex = texture.Descriptor();
      glFinish();
      const double c0 = ProcessCpuMs(), w0 = WallMs();
      const FFResult r = e.instance->Process(&tex, target.Fbo());
      glFinish();
      const double c1 = ProcessCpuMs(), w1 = WallMs();
      if (r != FF_SUCCESS) {
        std::fprintf(stderr, "%s: frame %d failed\n", e.label.c_str(), n);
        return 1;
      }
      if (n >= warmup) {
        e.cpu.push_back(c1 - c0);
        e.wall.push_back(w1 - w0);
      }
    }
  }

  const double cpu0 = Median(entries[0].cpu), wall0 = Median(entries[0].wall);
  std::printf("%dx%d, frames %d-%d, median per frame (process CPU and wall ms)\n", w, h, warmup, frames - 1);
  std::printf("%9s %9s %8s %8s  %s\n", "cpu_ms", "wall_ms", "cpu/1st", "wall/1st", "plugin");
  for (const Entry& e : entries) {
    const double c = Median(e.cpu), wl = Median(e.wall);
    std::printf("%9.1f %9.1f %8.2f %8.2f  %s\n", c, wl, cpu0 > 0 ? c / cpu0 : 0.0, wall0 > 0 ? wl / wall0 : 0.0,
                e.label.c_str());
  }
  for (Entry& e : entries) e.instance->Deinstantiate();
  entries.clear();
  target.Release();
  texture.Release();
  return 0;
}
