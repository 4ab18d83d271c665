// Soak: many frames through plugMain with the output size changing among ordinary and extreme
// shapes, every parameter given a random value every frame, and instance churn. Prints the
// resident memory and the live GL objects at intervals. With --check it fails when a call fails,
// a GL error or changed GL state is left for the host, the live object count is not zero
// without an instance, or fresh instances do not come back to the same count after each churn.
//
//   fx_soak [--frames N] [--every N] [--churn N] [--seed N] [--check]
#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/FFGL.h"
#include "tests/support/GLObjectLedger.h"
#include "tests/support/GLTest.h"

// The plugin's single entry point, linked into this program; every host call below goes through it
// with a function code, a value or pointer, and an instance (null for calls made before any
// instance exists).
extern "C" FFMixed FF_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID);

namespace {

struct Size {
  int w, h;
};
// Landscape, square and portrait outputs; these are also the sizes instances are created at.
const Size kOrdinary[] = {{320, 180}, {640, 360}, {200, 200}, {360, 640}, {1280, 720}};
// Degenerate and very thin or very wide outputs, down to 1 x 1 and up to 16384 x 64.
const Size kExtreme[] = {{1, 1}, {16, 1}, {8, 1024}, {16384, 64}};

FFMixed Value(FFUInt32 v) { return FFMixedValue(v); }
FFMixed Pointer(const void* p) { return FFMixedPointer(p); }

// Reads the second field of /proc/self/statm, the resident page count, and counts each page as 4
// KiB, so 25000 pages print as 100000. Returns -1 when the file cannot be opened or fewer than two
// numbers parse.
long ResidentKiB() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long pages = 0, resident = 0;
  const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return n == 2 ? resident * 4 : -1;
}

// Every problem is printed and counted whether or not --check is given; --check only decides the
// exit status.
int g_problems = 0;
bool g_check = false;
void Problem(long frame, const std::string& what) {
  std::fprintf(stderr, "frame %ld: %s\n", frame, what.c_str());
  ++g_problems;
}

}  // namespace

int main(int argc, char** argv) {
  long frames = 600, every = 50, churn = 100;
  unsigned long long seed = 1;
  // A numeric option with nothing after it keeps its default, and a non-number reads as 0. A
  // trailing --seed with no value falls through to the usage message and exit code 2.
  for (int i = 1; i < argc; ++i) {
    auto next = [&](long* v) {
      if (i + 1 < argc) *v = std::atol(argv[++i]);
    };
    if (!std::strcmp(argv[i], "--frames")) next(&frames);
    else if (!std::strcmp(argv[i], "--every")) next(&every);
    else if (!std::strcmp(argv[i], "--churn")) next(&churn);
    else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--check")) g_check = true;
    else {
      std::fprintf(stderr, "usage: %s [--frames N] [--every N] [--churn N] [--seed N] [--check]\n", argv[0]);
      return 2;
    }
  }
  // Both are used as divisors in frame % every and frame % churn, so 0 would divide by zero.
  every = std::max(1L, every);
  churn = std::max(1L, churn);
  if (!fxtest::EnsureContext()) {
    std::fprintf(stderr, "no OpenGL context\n");
    return 1;
  }
  if (plugMain(FF_INITIALISE_V2, Value(0), nullptr).UIntValue != FF_SUCCESS) {
    std::fprintf(stderr, "the plugin does not initialise\n");
    return 1;
  }
  // The parameter table as a host reads it.
  struct Param {
    FFUInt32 type;
    RangeStruct range;
  };
  std::vector<Param> params;
  const FFUInt32 count = plugMain(FF_GET_NUM_PARAMETERS, Value(0), nullptr).UIntValue;
  for (FFUInt32 i = 0; i < count; ++i) {
    // The range starts as 0..1 and the FF_GET_RANGE result is not checked, so if the call leaves
    // it untouched the parameter is still randomised over 0..1.
    GetRangeStruct r{i, {0.f, 1.f}};
    plugMain(FF_GET_RANGE, Pointer(&r), nullptr);
    params.push_back({plugMain(FF_GET_PARAMETER_TYPE, Value(i), nullptr).UIntValue, r.range});
  }

  // The host's pictures and framebuffers, made before counting starts.
  std::vector<fxtest::RGBA> px(96 * 64);
  // A 96 x 64 input: red rises with x, green rises with y, and blue is an 8 x 8 checker of 0.1 and
  // 0.9; alpha is always 1.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x)
      px[static_cast<size_t>(y) * 96 + x] = {x / 96.f, y / 64.f, ((x / 8 + y / 8) & 1) ? 0.9f : 0.1f, 1.f};
  fxtest::Texture input = fxtest::Texture::FromPixels(96, 64, px);
  // Made before the ledger exists, so these framebuffers and textures are not part of its live
  // count.
  std::vector<std::unique_ptr<fxtest::HostTarget>> ordinary, extreme;
  for (const Size& s : kOrdinary) ordinary.emplace_back(new fxtest::HostTarget(s.w, s.h));
  for (const Size& s : kExtreme) extreme.emplace_back(new fxtest::HostTarget(s.w, s.h));

  std::mt19937_64 rng(seed);
  // Draws one of 1000001 evenly spaced values from lo to hi, both ends included. With lo 0 and hi
  // 2, a draw of 500000 gives 1.0.
  auto uniform = [&rng](float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(rng() % 1000001) / 1000000.f;
  };
  std::vector<FFInstanceID> live;
  auto instantiate = [&](const fxtest::HostTarget& t) {
    FFGLViewportStruct vp{0, 0, static_cast<uint32_t>(t.width), static_cast<uint32_t>(t.height)};
    const FFMixed r = plugMain(FF_INSTANTIATE_GL, Pointer(&vp), nullptr);
    if (r.UIntValue == FF_FAIL) return false;
    live.push_back(r.PointerValue);
    return true;
  };
  // The first instance loads the plugin's GL entry points; counting starts after it is gone.
  if (!instantiate(*ordinary[0])) {
    std::fprintf(stderr, "no instance\n");
    return 1;
  }
  plugMain(FF_DEINSTANTIATE_GL, Value(0), live.back());
  live.clear();
  // Created only now, so GL objects that outlive the first instance's GL loading do not enter the
  // count.
  auto ledger = std::make_unique<fxtest::GLObjectLedger>();

  const int kInstances = 2;
  int freshCount = -1;  // live objects right after fresh instances are made
  // Tears down every live instance, requires zero live objects, then makes two instances at 320 x
  // 180 and 640 x 360. The count right after the first renewal becomes the baseline that every
  // later renewal must match.
  auto renew = [&](long frame) {
    for (FFInstanceID id : live)
      if (plugMain(FF_DEINSTANTIATE_GL, Value(0), id).UIntValue != FF_SUCCESS) Problem(frame, "deinstantiate failed");
    live.clear();
    if (ledger->LiveTotal() != 0) Problem(frame, "GL objects alive without an instance: " + ledger->Describe());
    for (int i = 0; i < kInstances; ++i)
      if (!instantiate(*ordinary[static_cast<size_t>(i) % ordinary.size()])) Problem(frame, "instantiate failed");
    const int now = ledger->LiveTotal();
    if (freshCount < 0) freshCount = now;
    if (now != freshCount)
      Problem(frame, "fresh instances hold " + std::to_string(now) + " GL objects, " + std::to_string(freshCount) +
                         " the first time");
  };

  std::printf("%8s %10s %12s %10s %8s\n", "frame", "rss_kib", "gl_objects", "ms/frame", "size");
  renew(0);
  auto lastPrint = std::chrono::steady_clock::now();
  long sinceLast = 0;
  double hostMs = 0.0;
  // With the defaults of 600 frames and churn 100, renewals run at frames 100, 200 and so on up to
  // 600, on top of the one at frame 0.
  for (long frame = 1; frame <= frames; ++frame) {
    if (frame % churn == 0) renew(frame);
    // One output in eight is an extreme shape.
    fxtest::HostTarget* target = rng() % 8 == 0 ? extreme[rng() % extreme.size()].get()
                                                : ordinary[rng() % ordinary.size()].get();
    // In any one frame, every instance gets the same target: a resize, new parameter values, a
    // time step and a process call.
    for (FFInstanceID id : live) {
      FFGLViewportStruct vp{0, 0, static_cast<uint32_t>(target->width), static_cast<uint32_t>(target->height)};
      plugMain(FF_RESIZE, Pointer(&vp), id);
      for (FFUInt32 i = 0; i < params.size(); ++i) {
        float v = uniform(params[i].range.min, params[i].range.max);
        // Option parameters get whole numbers. About one value in 200, options included, is then
        // replaced by NaN.
        if (params[i].type == FF_TYPE_OPTION) v = std::round(v);
        if (rng() % 200 == 0) v = std::numeric_limits<float>::quiet_NaN();
        SetParameterStruct s{i, Value(FFFloatBits(v))};
        plugMain(FF_SET_PARAMETER, Pointer(&s), id);
      }
      // The clock is shared by all instances, so with two live instances each one sees it jump
      // about 33.3 ms per frame.
      hostMs += 1000.0 / 60.0;
      plugMain(FF_SET_TIME, Pointer(&hostMs), id);
      FFGLTextureStruct tex{96, 64, 96, 64, input.id};
      FFGLTextureStruct* inputs[1] = {&tex};
      ProcessOpenGLStruct call{1, inputs, target->fbo};
      // The target is bound and the viewport set as a host would before processing. vp4 is the
      // viewport CheckDefaultState expects to find afterwards.
      glBindFramebuffer(GL_FRAMEBUFFER, target->fbo);
      const GLint vp4[4] = {0, 0, target->width, target->height};
      glViewport(0, 0, target->width, target->height);
      if (plugMain(FF_PROCESS_OPENGL, Pointer(&call), id).UIntValue != FF_SUCCESS)
        Problem(frame, "a frame at " + std::to_string(target->width) + "x" + std::to_string(target->height) + " failed");
      const std::string state = fxtest::CheckDefaultState(target->fbo, vp4);
      if (!state.empty()) Problem(frame, "GL state left changed: " + state);
      const std::string errors = fxtest::TakeGLErrors();
      if (!errors.empty()) Problem(frame, "GL error: " + errors);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ++sinceLast;
    // Prints at each multiple of every and on the last frame. glFinish makes queued GPU work count
    // in the time. The size column shows only the last frame's target.
    if (frame % every == 0 || frame == frames) {
      glFinish();
      const auto now = std::chrono::steady_clock::now();
      // The average time per frame since the last print; for example, 50 frames over 900 ms prints
      // 18.0.
      const double ms = std::chrono::duration<double, std::milli>(now - lastPrint).count() / static_cast<double>(sinceLast);
      std::printf("%8ld %10ld %12d %10.1f %4dx%d\n", frame, ResidentKiB(), ledger->LiveTotal(), ms, target->width,
                  target->height);
      std::fflush(stdout);
      lastPrint = now;
      sinceLast = 0;
    }
  }
  // The last instances go before the final count, which must then be zero.
  for (FFInstanceID id : live) plugMain(FF_DEINSTANTIATE_GL, Value(0), id);
  live.clear();
  std::printf("after the last deinstantiate: %d GL objects alive (%s), rss %ld KiB\n", ledger->LiveTotal(),
              ledger->Describe().c_str(), ResidentKiB());
  if (ledger->LiveTotal() != 0) Problem(frames, "GL objects alive after the last instance");
  ledger.reset();
  ordinary.clear();
  extreme.clear();
  input.Release();
  // Deinitialise comes after the host's own targets and input texture have been released.
  plugMain(FF_DEINITIALISE, Value(0), nullptr);
  std::printf("%ld frames, %d problems\n", frames, g_problems);
  // The exit status is non-zero only when --check was given and at least one problem was recorded.
  return g_check && g_problems > 0 ? 1 : 0;
}
