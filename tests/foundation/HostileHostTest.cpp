// What a careless or hostile host does to a plugin: outputs of extreme shapes, instances
// rendered on two threads at once, instances in several contexts, input names that are no
// texture. Every call answers cleanly and leaves no GL error behind.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/TargetPool.h"
#include "diag/PassTimer.h"
#include "effects/CellMarker.h"
#include "host/ffglqs_Effect.h"
#include "tests/support/GLTest.h"
#include "tools/hostlib/EglContext.h"

namespace {
using fxtest::GLTest;
using fxtest::HostTarget;
using fxtest::PluginRunner;
using fxtest::Texture;

class PlainEffect : public ffglqs::Effect {
 public:
  PlainEffect() { SetFragmentShader("void main()\n{\n    fragColor = texture(inputTexture, i_uv);\n}\n"); }
};

// Output shapes from a single pixel to the longest side a GL must support; the tall and narrow
// ones used to ask for field textures larger than any GL makes.
TEST_F(GLTest, ExtremeOutputShapesRenderWithoutGLErrors) {
  struct Case {
    int w, h;
  };
  const Case cases[] = {{1, 1}, {16, 1}, {8, 1024}, {32, 1080}, {16384, 64}};
  auto input = Texture::Solid(16, 16, {0.4f, 0.5f, 0.6f, 1.f});
  // Holds the cached programs, so that each case does not compile them again.
  PluginRunner keeper(std::make_unique<XEMA_CellMarker>());
  ASSERT_TRUE(keeper.Instantiate(16, 16));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    PluginRunner run(std::make_unique<XEMA_CellMarker>());
    ASSERT_TRUE(run.Instantiate(c.w, c.h));
    HostTarget target(c.w, c.h);
    EXPECT_EQ(run.Frame(input, target, 0.0), FF_SUCCESS);
    EXPECT_EQ(run.LastStateReport(), "");
    auto& fx = *run.As<XEMA_CellMarker>();
    EXPECT_EQ(fx.FieldWidth(), 480);
    EXPECT_LE(fx.FieldHeight(), 1920);
    EXPECT_EQ(fxtest::TakeGLErrors(), "");
  }
}

// A process call whose input name is no texture fails and leaves the host framebuffer and the
// GL error state as they were.
TEST_F(GLTest, InputNameThatIsNoTextureFailsTheCall) {
  GLuint neverBound = 0, deleted = 0;
  glGenTextures(1, &neverBound);  // a name, but no texture until first bound
  glGenTextures(1, &deleted);
  glBindTexture(GL_TEXTURE_2D, deleted);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &deleted);
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  HostTarget target(32, 32);
  const struct {
    const char* what;
    GLuint name;
  } names[] = {{"never bound", neverBound}, {"deleted", deleted}, {"a buffer", buffer}, {"unused", 424242}};

  for (int which = 0; which < 2; ++which) {
    PluginRunner run(which == 0 ? std::unique_ptr<CFFGLPlugin>(new XEMA_CellMarker())
                                : std::unique_ptr<CFFGLPlugin>(new PlainEffect()));
    ASSERT_TRUE(run.Instantiate(32, 32));
    for (const auto& n : names) {
      SCOPED_TRACE(std::string(which == 0 ? "CellMarker, " : "plain effect, ") + n.what);
      target.Clear({0.1f, 0.7f, 0.2f, 1.f});
      Texture fake;
      fake.id = n.name;
      fake.width = fake.height = fake.hwWidth = fake.hwHeight = 32;
      EXPECT_EQ(run.Frame(fake, target, 0.0), FF_FAIL);
      fake.id = 0;  // not ours to delete
      EXPECT_EQ(run.LastStateReport(), "");
      EXPECT_EQ(fxtest::TakeGLErrors(), "");
      const auto px = target.Read();
      EXPECT_NEAR(px[0].g, 0.7f, 1.f / 255.f) << "the failed call drew";
    }
  }
  glDeleteTextures(1, &neverBound);
  glDeleteBuffers(1, &buffer);
}

// With the timing report on, instances in two contexts each time their frames with queries of
// their own context, and a context's queries go with its last instance.
TEST_F(GLTest, PassTimerWorksInEveryContext) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  passtimer::SetEnabledForTesting(true, out);
  auto input = Texture::Solid(32, 32, {0.5f, 0.5f, 0.5f, 1.f});
  auto target = std::make_unique<HostTarget>(32, 32);
  auto first = std::make_unique<PluginRunner>(std::make_unique<XEMA_CellMarker>());
  ASSERT_TRUE(first->Instantiate(32, 32));
  for (int f = 0; f < 3; ++f) ASSERT_EQ(first->Frame(input, *target, f / 60.0), FF_SUCCESS);
  const int reports = passtimer::ReportCountForTesting();

  ASSERT_TRUE(fxtest::MakeSecondContextCurrent());
  {
    auto input2 = Texture::Solid(32, 32, {0.5f, 0.5f, 0.5f, 1.f});
    HostTarget target2(32, 32);
    PluginRunner second(std::make_unique<XEMA_CellMarker>());
    ASSERT_TRUE(second.Instantiate(32, 32));
    for (int f = 0; f < 3; ++f) {
      EXPECT_EQ(second.Frame(input2, target2, f / 60.0), FF_SUCCESS);
      EXPECT_EQ(second.LastStateReport(), "");
      EXPECT_EQ(fxtest::TakeGLErrors(), "") << "in the second context, frame " << f;
    }
    EXPECT_EQ(passtimer::ReportCountForTesting(), reports + 3);
    second.Deinstantiate();
    EXPECT_EQ(fxtest::TakeGLErrors(), "") << "clean-up in the second context";
  }
  ASSERT_TRUE(fxtest::MakeMainContextCurrent());
  // The first context's queries are still there and still work.
  for (int f = 3; f < 6; ++f) ASSERT_EQ(first->Frame(input, *target, f / 60.0), FF_SUCCESS);
  EXPECT_EQ(fxtest::TakeGLErrors(), "");
  first->Deinstantiate();
  for (GLuint q = 1; q < 64; ++q) EXPECT_FALSE(glIsQuery(q)) << "query " << q << " outlived its last instance";
  passtimer::SetEnabledForTesting(false, nullptr);
  std::fclose(out);
  first.reset();
  target.reset();
}

// Two host threads, each with its own context, take and give back pooled targets at the same
// time. The pool's process-wide list must come out whole: every entry back, none lost or doubled.
TEST_F(GLTest, TargetPoolSurvivesTwoRenderThreads) {
  const size_t base = targetpool::EntryCount();
  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  auto worker = [&](int seed) {
    fxhost::EglContext ctx;
    if (!ctx.Create(4, 1, false, nullptr)) {
      failures++;
      return;
    }
    ready++;
    while (ready.load() < 2) {
    }
    SharedTargetHandle held[8];
    for (int round = 0; round < 150; ++round) {
      for (int i = 0; i < 8; ++i) {
        const int size = 4 + ((round * 7 + i * 3 + seed) % 13);
        if (!targetpool::Acquire(held[i], size, size + i)) failures++;
      }
      for (int i = 0; i < 8; i += 2) targetpool::Release(held[i]);
    }
    for (auto& h : held) targetpool::Release(h);
    if (glGetError() != GL_NO_ERROR) failures++;
    fxhost::EglContext::ReleaseCurrent();
  };
  std::thread a(worker, 0), b(worker, 5);
  a.join();
  b.join();
  ASSERT_TRUE(fxtest::MakeMainContextCurrent());
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(targetpool::EntryCount(), base);
}

}  // namespace
