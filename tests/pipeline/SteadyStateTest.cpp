// A frame in the steady state creates no GL object, compiles nothing, looks up no uniform
// location and allocates no memory, also when the render scale goes back and forth between sizes
// it has already seen.
#include <atomic>
#include <cstdlib>
#include <new>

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
  void SetScale(CFFGLPlugin& plugin, float value) {
    ASSERT_TRUE(plugin.SetFloatParameter(static_cast<unsigned>(plugin.FindParamIndex("Render_Scale")), value));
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

  // Warm-up: the first frames at each scale may make targets and compile the blit.
  for (float scale : {kAuto, kAuto, k50, k50, kAuto, k50}) {
    SetScale(effect, scale);
    ASSERT_EQ(Frame(effect, target), FF_SUCCESS);
  }
  const ffglex::GLCountSnapshot before = ffglex::SnapshotCounters();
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
