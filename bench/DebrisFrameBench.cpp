// What the debris layer adds to a whole CellMarker frame, per material: a frame with debris minus
// the same frame without, in pass-through frames of the same size. Every instance of a round gets
// the same input picture and host time, and the frames are timed one after the other, the order
// turning every frame, so that drift of the machine falls on both sides of a difference. Prints
// medians; checks nothing.
//
//   build/bin/fx_debris_frame_bench [--plugin CellMarker.so]... [--passthrough PassThrough.so]
//       [--input CLIP] [--size WxH] [--warmup N] [--frames N] [--material NAME]... [--set Name=Value]...
//
// Defaults: the build's plugins, the keyed walkers, 1920x1080, 30 frames of warm-up (the pieces
// build up) and 24 timed frames, all ten materials, "Person" scope and Debris 1. The effect's
// clock follows the host time (FX_DEMO_CLOCK), so every plugin sees the same pieces. Give
// --plugin twice (say, a build of the previous code and this one) to time both in the same
// rounds; each plugin gets its own pair of instances.
//
// Per frame the process call is timed between two glFinish calls, in wall time and in process
// CPU time (all the renderer's threads; steadier on a loaded machine). The printed figures:
// the median over frames of (with - without), divided by the median pass-through frame.
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/GLStateChecker.h"
#include "tools/hostlib/HostTarget.h"
#include "tools/hostlib/Image.h"
#include "tools/hostlib/PluginInstance.h"
#include "tools/hostlib/PluginLibrary.h"
#include "tools/hostlib/Video.h"

namespace {

using fxbench::ProcessCpuMs;
using fxbench::WallMs;

using fxhost::ParamSetting;
using fxhost::PluginInstance;
using fxhost::PluginLibrary;

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct Loaded {
  std::string path;
  PluginLibrary lib;
  std::vector<fxhost::ParamInfo> params;
};

bool LoadPlugin(Loaded* p, std::string* err) {
  if (!p->lib.Load(p->path, err)) return false;
  if (p->lib.Initialise() != FF_SUCCESS) {
    *err = p->path + ": FF_INITIALISE_V2 failed";
    return false;
  }
  return p->lib.QueryParameters(&p->params, err);
}

bool Setting(const Loaded& p, const std::string& assignment, ParamSetting* s, std::string* err) {
  std::string name, value;
  if (!fxhost::SplitAssignment(assignment, &name, &value)) {
    *err = "expected Name=Value, not " + assignment;
    return false;
  }
  return fxhost::ResolveSetting(p.params, name, value, s, err);
}

// One instance being timed.
struct Timed {
  std::unique_ptr<PluginInstance> inst;
  std::vector<double> wall, cpu;
};

bool Make(Loaded& p, const std::vector<std::string>& sets, int w, int h, GLuint fbo, Timed* t,
          std::string* err) {
  t->inst = std::make_unique<PluginInstance>(&p.lib);
  if (!t->inst->Instantiate(w, h, fbo, err)) return false;
  for (const std::string& a : sets) {
    ParamSetting s;
    if (!Setting(p, a, &s, err)) return false;
    if (t->inst->Apply(s) != FF_SUCCESS) {
      *err = "cannot set " + a;
      return false;
    }
  }
  return true;
}

void Run(Timed& t, const FFGLTextureStruct& tex, GLuint fbo, double seconds, bool timed) {
  t.inst->SetTime(seconds * 1000.0);
  t.inst->SetBeatInfo(120.f, 0.f);
  glFinish();
  const double c0 = ProcessCpuMs(), w0 = WallMs();
  t.inst->Process(&tex, fbo);
  glFinish();
  if (!timed) return;
  t.cpu.push_back(ProcessCpuMs() - c0);
  t.wall.push_back(WallMs() - w0);
}

std::vector<double> Diff(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> d;
  for (size_t k = 0; k < a.size() && k < b.size(); ++k) d.push_back(a[k] - b[k]);
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> plugins, materials, sets;
  std::string pt = "build/plugins/PassThrough.so", input = "data/walkers-keyed-384x288.mkv";
  int w = 1920, h = 1080, warmup = 30, frames = 24;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    const bool more = a + 1 < argc;
    if (arg == "--plugin" && more) plugins.push_back(argv[++a]);
    else if (arg == "--passthrough" && more) pt = argv[++a];
    else if (arg == "--input" && more) input = argv[++a];
    else if (arg == "--size" && more) std::sscanf(argv[++a], "%dx%d", &w, &h);
    else if (arg == "--warmup" && more) warmup = std::max(0, std::atoi(argv[++a]));
    else if (arg == "--frames" && more) frames = std::max(1, std::atoi(argv[++a]));
    else if (arg == "--material" && more) materials.push_back(argv[++a]);
    else if (arg == "--set" && more) sets.push_back(argv[++a]);
    else {
      std::fprintf(stderr, "unknown option %s (see the head of bench/DebrisFrameBench.cpp)\n", arg.c_str());
      return 2;
    }
  }
  if (plugins.empty()) plugins.push_back("build/plugins/CellMarker.so");
  if (materials.empty())
    materials = {"Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks", "Sand Dust",
                 "Digital"};
  if (w < 16 || h < 16) {
    std::fprintf(stderr, "bad size\n");
    return 2;
  }
  setenv("FX_DEMO_CLOCK", "1", 1);  // read when the plugin loads

  fxhost::QuietFFmpegLog();
  fxhost::VideoReader reader;
  std::string err;
  if (!reader.Open(input, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 2;
  }
  const double fps = reader.FrameRate() > 0.0 ? reader.FrameRate() : 25.0;

  fxhost::HostGLContext context;
  if (!context.Create(4, 1, false, &err)) {
    std::fprintf(stderr, "no GL 4.1 context: %s\n", err.c_str());
    return 1;
  }
  fxhost::HostTarget target;
  fxhost::InputTexture tex;
  if (!target.Create(w, h, &err) || !tex.Create(w, h, 0, 0, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  const GLint viewport[4] = {0, 0, w, h};
  fxhost::ResetHostDefaults(target.Fbo(), viewport);

  std::vector<std::unique_ptr<Loaded>> libs;
  for (const std::string& path : plugins) {
    libs.push_back(std::make_unique<Loaded>());
    libs.back()->path = path;
  }
  auto ptLib = std::make_unique<Loaded>();
  ptLib->path = pt;
  for (Loaded* p : {ptLib.get()}) {
    if (!LoadPlugin(p, &err)) {
      std::fprintf(stderr, "%s\n", err.c_str());
      return 2;
    }
  }
  for (auto& p : libs) {
    if (!LoadPlugin(p.get(), &err)) {
      std::fprintf(stderr, "%s\n", err.c_str());
      return 2;
    }
  }

  std::printf("debris layer's share of a CellMarker frame at %dx%d over %s (Person scope, Debris 1),\n", w, h,
              input.c_str());
  std::printf("%d frames of warm-up, medians of %d paired frames; figures in pass-through frames\n", warmup,
              frames);
  std::printf("%-11s %-3s %8s %9s %9s %10s %10s\n", "material", "lib", "pt_ms", "none_ms", "with_ms", "added/pt",
              "cpu_added/pt");
  std::fflush(stdout);

  fxhost::RgbaImage picture;
  int inputFrame = 0;
  for (const std::string& material : materials) {
    Timed pass;
    std::vector<Timed> none(libs.size()), with(libs.size());
    if (!Make(*ptLib, {}, w, h, target.Fbo(), &pass, &err)) {
      std::fprintf(stderr, "%s\n", err.c_str());
      return 1;
    }
    for (size_t k = 0; k < libs.size(); ++k) {
      std::vector<std::string> base = {"Scope=Person", "Debris=1"};
      base.insert(base.end(), sets.begin(), sets.end());
      std::vector<std::string> on = base;
      on.push_back("Material=" + material);
      base.push_back("Material=None");
      if (!Make(*libs[k], base, w, h, target.Fbo(), &none[k], &err) ||
          !Make(*libs[k], on, w, h, target.Fbo(), &with[k], &err)) {
        std::fprintf(stderr, "%s: %s\n", libs[k]->path.c_str(), err.c_str());
        return 1;
      }
    }
    // Every material starts at the clip's first frame, so each sees the same walk.
    if (!reader.Rewind(&err)) {
      std::fprintf(stderr, "%s\n", err.c_str());
      return 1;
    }
    inputFrame = 0;
    for (int n = 0; n < warmup + frames; ++n) {
      if (!reader.Read(&picture, w, h, &err)) {
        if (!err.empty() || !reader.Rewind(&err) || !reader.Read(&picture, w, h, &err)) {
          std::fprintf(stderr, "cannot read %s: %s\n", input.c_str(), err.c_str());
          return 1;
        }
      }
      fxhost::Premultiply(picture);
      tex.Upload(picture);
      const FFGLTextureStruct desc = tex.Descriptor();
      const double seconds = (inputFrame++) / fps;
      const bool timed = n >= warmup;
      // The instances of this frame in a turning order.
      std::vector<Timed*> order = {&pass};
      for (size_t k = 0; k < libs.size(); ++k) {
        order.push_back(&none[k]);
        order.push_back(&with[k]);
      }
      std::rotate(order.begin(), order.begin() + n % order.size(), order.end());
      if (n % 2) std::reverse(order.begin(), order.end());
      for (Timed* t : order) Run(*t, desc, target.Fbo(), seconds, timed);
    }
    const double ptWall = Median(pass.wall), ptCpu = Median(pass.cpu);
    for (size_t k = 0; k < libs.size(); ++k) {
      const double added = Median(Diff(with[k].wall, none[k].wall));
      const double addedCpu = Median(Diff(with[k].cpu, none[k].cpu));
      std::printf("%-11s %-3zu %8.1f %9.1f %9.1f %10.2f %10.2f\n", material.c_str(), k, ptWall,
                  Median(none[k].wall), Median(with[k].wall), ptWall > 0 ? added / ptWall : 0.0,
                  ptCpu > 0 ? addedCpu / ptCpu : 0.0);
    }
    std::fflush(stdout);
    pass.inst->Deinstantiate();
    for (size_t k = 0; k < libs.size(); ++k) {
      none[k].inst->Deinstantiate();
      with[k].inst->Deinstantiate();
    }
  }
  for (size_t k = 0; k < libs.size(); ++k) std::printf("lib %zu: %s\n", k, libs[k]->path.c_str());
  target.Release();
  tex.Release();
  return 0;
}
