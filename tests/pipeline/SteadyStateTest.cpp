// A frame in the steady state creates no GL object, compiles nothing, looks up no uniform
// location and allocates no memory, also when the render scale goes back and forth between sizes
// it has already seen.
#include <atomic>
#include <cstdlib>
#include <new>

#include "diag/PerfLog.h"
#include "effects/CellMarker.h"
#include "host/GLCounters.h"
#include "tests/pipeline/ServicesEffect.h"
#include "tests/support/GLTest.h"

namespace {
// Allocations through operator new on this thread while counting is on.
thread_local bool t_counting = false;
std::atomic<long> g_allocations{0};
}  // namespace

// The whole family is replaced, so that whatever form of new or delete a library uses, memory
// from one allocator is never given back to another (the address sanitizer checks the pairs).
// Exported: with hidden visibility a form that <new> does not declare (sized delete, when the
// compiler has sized deallocation off) would stay private to this program, and the libraries
// would pair our new with the runtime's delete.
#define FX_REPLACED __attribute__((visibility("default")))
namespace {
void* Counted(std::size_t size) {
  if (t_counting) g_allocations++;
  return std::malloc(size ? size : 1);
}
void* CountedAligned(std::size_t size, std::size_t alignment) {
  if (t_counting) g_allocations++;
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* p = nullptr;
  return posix_memalign(&p, alignment, size ? size : 1) == 0 ? p : nullptr;
}
}  // namespace

FX_REPLACED void* operator new(std::size_t size) {
  if (void* p = Counted(size)) return p;
  throw std::bad_alloc();
}
FX_REPLACED void* operator new[](std::size_t size) {
  if (void* p = Counted(size)) return p;
  throw std::bad_alloc();
}
FX_REPLACED void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
FX_REPLACED void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
FX_REPLACED void* operator new(std::size_t size, std::align_val_t a) {
  if (void* p = CountedAligned(size, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
FX_REPLACED void* operator new[](std::size_t size, std::align_val_t a) {
  if (void* p = CountedAligned(size, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
FX_REPLACED void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return CountedAligned(size, static_cast<std::size_t>(a));
}
FX_REPLACED void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return CountedAligned(size, static_cast<std::size_t>(a));
}
FX_REPLACED void operator delete(void* p) noexcept { std::free(p); }
FX_REPLACED void operator delete[](void* p) noexcept { std::free(p); }
FX_REPLACED void operator delete(void* p, std::size_t) noexcept { std::free(p); }
FX_REPLACED void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
FX_REPLACED void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
FX_REPLACED void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
FX_REPLACED void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
FX_REPLACED void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
FX_REPLACED void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
FX_REPLACED void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
FX_REPLACED void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
FX_REPLACED void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {
using fxtest::GLTest;
using fxtest::HostTarget;
using fxtest::Texture;

enum RenderScale { kAuto = 0, kFull = 1, k75 = 2, k50 = 3 };

class SteadyState : public GLTest {
 protected:
  // One host frame, driven by hand so that nothing of the test's own bookkeeping is counted.
  FFResult Frame(CFFGLPlugin& plugin, HostTarget& target) {
    plugin.SetTime(1000.0 + 16.7 * frame_++);
    plugin.SetBeatInfo(120.f, static_cast<float>(frame_ % 10) / 10.f);
    FFGLTextureStruct tex{static_cast<FFUInt32>(input_.width), static_cast<FFUInt32>(input_.height),
                          static_cast<FFUInt32>(input_.hwWidth), static_cast<FFUInt32>(input_.hwHeight),
                          input_.id};
    FFGLTextureStruct* inputs[1] = {&tex};
    ProcessOpenGLStruct frame{1, inputs, target.fbo};
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, target.width, target.height);
    t_counting = true;
    const FFResult r = plugin.ProcessOpenGL(&frame);
    t_counting = false;
    const GLint vp[4] = {0, 0, target.width, target.height};
    EXPECT_EQ(fxtest::CheckDefaultState(target.fbo, vp), "");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return r;
  }
  void SetScale(CFFGLPlugin& plugin, float value) { Set(plugin, "Render_Scale", value); }
  void Set(CFFGLPlugin& plugin, const char* name, float value) {
    ASSERT_TRUE(plugin.SetFloatParameter(static_cast<unsigned>(plugin.FindParamIndex(name)), value)) << name;
  }

  Texture input_;
  int frame_ = 0;
};

TEST_F(SteadyState, NoGLObjectsLookupsOrAllocationsOnceBothScalesWereSeen) {
  input_ = Texture::Solid(64, 48, {0.4f, 0.3f, 0.2f, 1.f});
  HostTarget target(64, 48);
  XEMA_CellMarker effect;
  FFGLViewportStruct vp{0, 0, 64, 48};
  ASSERT_EQ(effect.InitGL(&vp), FF_SUCCESS);
  // The performance log, off here, looks at its switch every three seconds of its clock: a clock
  // that moves a second per call puts several of those looks among the counted frames.
  perflog::SetClockForTesting([] {
    static double t = 0.0;
    return t += 1.0;
  });

  // Warm-up: the first frames at each scale may make targets and compile the blit.
  for (float scale : {kAuto, kAuto, k50, k50, kAuto, k50}) {
    SetScale(effect, scale);
    ASSERT_EQ(Frame(effect, target), FF_SUCCESS);
  }
  const ffglex::GLCountSnapshot before = ffglex::SnapshotCounters();
  const int perfLooks = perflog::ExaminationsForTesting();
  g_allocations = 0;
  for (float scale : {kAuto, kAuto, k50, kAuto, k50, k50, kFull, k50, kAuto}) {
    SetScale(effect, scale);
    ASSERT_EQ(Frame(effect, target), FF_SUCCESS);
  }
  const ffglex::GLCountSnapshot after = ffglex::SnapshotCounters();
  EXPECT_EQ(after.programsLinked, before.programsLinked);
  EXPECT_EQ(after.framebuffersCreated, before.framebuffersCreated);
  EXPECT_EQ(after.texturesCreated, before.texturesCreated);
  EXPECT_EQ(after.buffersCreated, before.buffersCreated);
  EXPECT_EQ(after.uniformLookups, before.uniformLookups);
  EXPECT_EQ(after.queriesCreated, before.queriesCreated);
  EXPECT_EQ(g_allocations.load(), 0) << "steady-state frames allocated memory";
  EXPECT_GE(perflog::ExaminationsForTesting() - perfLooks, 2);
  perflog::SetClockForTesting(nullptr);
  effect.DeInitGL();
}

TEST_F(SteadyState, DebrisFramesMakeNothingOnceTheLayerIsUp) {
  input_ = Texture::Solid(64, 48, {0.4f, 0.3f, 0.2f, 1.f});
  HostTarget target(64, 48);
  XEMA_CellMarker effect;
  FFGLViewportStruct vp{0, 0, 64, 48};
  ASSERT_EQ(effect.InitGL(&vp), FF_SUCCESS);
  auto set = [&](const char* name, float v) {
    ASSERT_TRUE(effect.SetFloatParameter(static_cast<unsigned>(effect.FindParamIndex(name)), v));
  };
  set("Scope", 1.f);      // Person
  set("Material", 9.f);   // Sparks
  set("Debris", 1.f);

  // Warm-up: the first debris frame compiles the layer's programs and makes its textures. The
  // picture target follows the render size through the pool, so the steady frames keep one scale
  // (the one at which the composite also stretches the picture).
  SetScale(effect, k50);
  for (int n = 0; n < 3; ++n) ASSERT_EQ(Frame(effect, target), FF_SUCCESS);
  const ffglex::GLCountSnapshot before = ffglex::SnapshotCounters();
  g_allocations = 0;
  for (int n = 0; n < 5; ++n) ASSERT_EQ(Frame(effect, target), FF_SUCCESS);
  const ffglex::GLCountSnapshot after = ffglex::SnapshotCounters();
  EXPECT_EQ(after.Total(), before.Total()) << "programs " << after.programsLinked - before.programsLinked
                                           << ", framebuffers " << after.framebuffersCreated - before.framebuffersCreated
                                           << ", textures " << after.texturesCreated - before.texturesCreated
                                           << ", uniform look-ups " << after.uniformLookups - before.uniformLookups;
  EXPECT_EQ(g_allocations.load(), 0) << "steady-state debris frames allocated memory";
  EXPECT_GT(effect.Debris().FrameCounter(), 7u);
  effect.DeInitGL();
}

// Sliders that select another main program variant (the studio look, vol3D, inertia on or off),
// and the scope, which selects the full-frame or the full mask blurs, find their programs
// compiled and their uniforms looked up already: no frame after a change compiles, makes
// a GL object or looks up a uniform (edge smoothing is off, so the person scope needs no
// stabiliser targets). Every frame draws both block classes while inertia is on.
// The first draw of a program may still make the driver generate code (llvmpipe does, with
// allocations of its own), so memory is counted over a second round of the same changes.
TEST_F(SteadyState, SliderChangesSelectVariantsMadeAtInitialisation) {
  input_ = Texture::Solid(64, 48, {0.4f, 0.3f, 0.2f, 1.f});
  HostTarget target(64, 48);
  XEMA_CellMarker effect;
  FFGLViewportStruct vp{0, 0, 64, 48};
  ASSERT_EQ(effect.InitGL(&vp), FF_SUCCESS);
  Set(effect, "Edge_Smooth", 0.f);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Frame(effect, target), FF_SUCCESS);  // defaults only

  const struct {
    float studio, volume, inertia, cell, scope;
  } settings[] = {
      {0.6f, 0.f, 1.f, 0.06f, 0.f}, {0.6f, 0.5f, 1.f, 0.06f, 1.f}, {0.f, 0.5f, 1.f, 0.2f, 1.f},
      {0.f, 0.f, 0.f, 0.02f, 0.f},  {0.6f, 0.f, 0.f, 0.06f, 1.f},  {0.6f, 0.5f, 0.f, 0.1f, 0.f},
      {0.f, 0.5f, 0.f, 0.06f, 0.f}, {0.f, 0.f, 2.f, 0.06f, 1.f},
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first round" : "second round");
    const ffglex::GLCountSnapshot before = ffglex::SnapshotCounters();
    g_allocations = 0;
    for (const auto& s : settings) {
      Set(effect, "Studio_3D", s.studio);
      Set(effect, "Volume_3D", s.volume);
      Set(effect, "Inertia", s.inertia);
      Set(effect, "Cell", s.cell);
      Set(effect, "Scope", s.scope);
      ASSERT_EQ(Frame(effect, target), FF_SUCCESS);
    }
    const ffglex::GLCountSnapshot after = ffglex::SnapshotCounters();
    EXPECT_EQ(after.programsLinked, before.programsLinked) << "a slider change compiled a program";
    EXPECT_EQ(after.uniformLookups, before.uniformLookups);
    EXPECT_EQ(after.Total(), before.Total());
    if (round == 1) {
      EXPECT_EQ(g_allocations.load(), 0) << "a slider change allocated memory";
    }
  }
  effect.DeInitGL();
}

// The same with the echo history, the pre-pass and two state passes on: echo captures, the
// pre-pass and the state passes of later frames reuse what the first frames made.
TEST_F(SteadyState, EchoPreAndStatePassesMakeNothingAfterTheFirstFrames) {
  input_ = Texture::Solid(64, 48, {0.4f, 0.3f, 0.2f, 1.f});
  HostTarget target(64, 48);
  fxtest::ServiceOptions o;
  o.historyCount = 4;
  o.pre = true;
  o.state = true;
  o.stateIterations = 2;
  fxtest::ServicesEffect effect(o);
  FFGLViewportStruct vp{0, 0, 64, 48};
  ASSERT_EQ(effect.InitGL(&vp), FF_SUCCESS);
  for (int f = 0; f < 3; ++f) ASSERT_EQ(Frame(effect, target), FF_SUCCESS);
  const ffglex::GLCountSnapshot before = ffglex::SnapshotCounters();
  g_allocations = 0;
  for (int f = 0; f < 12; ++f) ASSERT_EQ(Frame(effect, target), FF_SUCCESS);  // two echo captures
  const ffglex::GLCountSnapshot after = ffglex::SnapshotCounters();
  EXPECT_EQ(after.programsLinked, before.programsLinked);
  EXPECT_EQ(after.framebuffersCreated, before.framebuffersCreated);
  EXPECT_EQ(after.texturesCreated, before.texturesCreated);
  EXPECT_EQ(after.uniformLookups, before.uniformLookups);
  EXPECT_EQ(g_allocations.load(), 0) << "steady-state frames allocated memory";
  effect.DeInitGL();
}

}  // namespace

// llvmpipe builds a program's machine code again for each new kind of texture on its samplers
// or of target it draws into, and the code generator allocates as it goes. From the second frame
// on, every program is drawn as in the first, so nothing is allocated, in either scope.
TEST_F(SteadyState, FramesAfterTheFirstDrawEveryProgramAsTheFirstDid) {
  input_ = Texture::Solid(64, 48, {0.4f, 0.3f, 0.2f, 1.f});
  HostTarget target(64, 48);
  for (const float scope : {0.f, 1.f}) {
    SCOPED_TRACE(scope == 0.f ? "Full Frame" : "Person");
    XEMA_CellMarker effect;
    FFGLViewportStruct vp{0, 0, 64, 48};
    ASSERT_EQ(effect.InitGL(&vp), FF_SUCCESS);
    Set(effect, "Scope", scope);
    Set(effect, "Edge_Smooth", 0.f);
    ASSERT_EQ(Frame(effect, target), FF_SUCCESS);
    g_allocations = 0;
    for (int f = 0; f < 3; ++f) ASSERT_EQ(Frame(effect, target), FF_SUCCESS);
    EXPECT_EQ(g_allocations.load(), 0) << "a frame after the first allocated memory";
    effect.DeInitGL();
  }
}
