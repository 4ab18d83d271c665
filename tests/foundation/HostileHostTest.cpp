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
#include "host/Shader.h"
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
    EXPECT_EQ(fx.FieldWidth(), FXBase::FieldWidthFor(c.w, c.h));
    EXPECT_LE(fx.FieldWidth(), 480);
    EXPECT_LE(fx.FieldHeight(), 1920);
    EXPECT_EQ(fxtest::TakeGLErrors(), "");
  }
}

// Real textures of every kind but 2D, as a careless host might pass one for its input.
struct OtherKinds {
  OtherKinds() {
    glGenTextures(5, names);
    glBindTexture(GL_TEXTURE_3D, names[0]);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 64, 64, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_3D, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, names[1]);
    for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face)
      glTexImage2D(face, 0, GL_RGBA8, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glBindTexture(GL_TEXTURE_2D_ARRAY, names[2]);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 32, 32, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE, names[3]);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, names[4]);
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_RGBA8, 32, 32, GL_TRUE);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
  }
  ~OtherKinds() { glDeleteTextures(5, names); }
  GLuint names[5] = {};
  const char* what[5] = {"a 3D texture", "a cube map", "a 2D array", "a rectangle texture",
                         "a multisample texture"};
};

// A process call whose input name is no texture, or a texture of another kind than 2D, fails
// and leaves the host framebuffer and the GL error state as they were.
TEST_F(GLTest, InputNameThatIsNoTextureFailsTheCall) {
  OtherKinds kinds;
  ASSERT_EQ(fxtest::TakeGLErrors(), "");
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
  } names[] = {{"never bound", neverBound}, {"deleted", deleted},        {"a buffer", buffer},
               {"unused", 424242},          {kinds.what[0], kinds.names[0]}, {kinds.what[1], kinds.names[1]},
               {kinds.what[2], kinds.names[2]}, {kinds.what[3], kinds.names[3]}, {kinds.what[4], kinds.names[4]}};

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

// The kind of a texture is told without a GL error and without a binding left changed, also on
// the path of contexts older than GL 4.5 (a trial binding whose refusal is taken back; there the
// refusal still shows in a debug context's messages, which contexts that old rarely have).
TEST_F(GLTest, TextureKindIsToldCleanlyWithAndWithoutTheKindQuery) {
  OtherKinds kinds;
  auto plain = Texture::Solid(8, 8, {0.f, 0.f, 0.f, 1.f});
  GLuint bound = 0;
  glGenTextures(1, &bound);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, bound);  // the active unit and a binding of the caller's own
  ASSERT_EQ(fxtest::TakeGLErrors(), "");
  for (bool query : {true, false}) {
    SCOPED_TRACE(query ? "kind query" : "trial binding");
    EXPECT_TRUE(ffglqs::Effect::Is2DTexture(plain.id, query));
    EXPECT_FALSE(ffglqs::Effect::Is2DTexture(0, query));
    for (int k = 0; k < 5; ++k) EXPECT_FALSE(ffglqs::Effect::Is2DTexture(kinds.names[k], query)) << kinds.what[k];
    if (query) {
      EXPECT_EQ(fxtest::TakeGLErrors(), "");  // not even a debug message
    } else {
      // The refused bindings show in the debug output; none may be left for glGetError.
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
      fxtest::TakeGLErrors();
    }
    GLint unit = 0, binding = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
    EXPECT_EQ(unit, GL_TEXTURE3);
    EXPECT_EQ(static_cast<GLuint>(binding), bound);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
    EXPECT_EQ(binding, 0);
    glActiveTexture(GL_TEXTURE3);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glDeleteTextures(1, &bound);
}

// A host that reports an input texture far larger than the one it passes: the targets that follow
// the input's texture size (the stabiliser's, in "Person" scope) are made no larger than the
// texture really is, unscaled and scaled.
TEST_F(GLTest, ReportedInputSizeLargerThanTheTextureMakesNoLargerTargets) {
  auto input = Texture::Solid(32, 24, {0.5f, 0.4f, 0.3f, 1.f});
  input.hwWidth = input.hwHeight = 4096;  // the host's claim; the texture is 32 x 24
  for (float renderScale : {1.f, 3.f}) {
    SCOPED_TRACE(renderScale == 1.f ? "full size" : "half size");
    PluginRunner run(std::make_unique<XEMA_CellMarker>());
    ASSERT_TRUE(run.Instantiate(640, 480));
    HostTarget target(640, 480);
    ASSERT_TRUE(run.SetParam("Scope", 1.f));
    ASSERT_TRUE(run.SetParam("Render_Scale", renderScale));
    EXPECT_EQ(run.Frame(input, target, 0.0), FF_SUCCESS);
    EXPECT_EQ(run.LastStateReport(), "");
    EXPECT_EQ(fxtest::TakeGLErrors(), "");
    auto& fx = *run.As<XEMA_CellMarker>();
    EXPECT_EQ(fx.StabiliserWidth(), 32);
    EXPECT_EQ(fx.StabiliserHeight(), 24);
  }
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

// A careless host destroys the context an instance was set up in, makes another with objects of
// its own, then renders and deinstantiates the old instance there. The old names may now be the
// host's objects: the frame must fail without touching them and the clean-up must delete none.
TEST_F(GLTest, InstanceInAnotherContextNeitherDrawsWithNorDeletesItsOldNames) {
  const size_t programs = ffglex::ProgramCacheSize();
  const size_t poolEntries = targetpool::EntryCount();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  passtimer::SetEnabledForTesting(true, out);

  auto first = std::make_unique<fxhost::EglContext>();
  ASSERT_TRUE(first->Create(4, 1, false, nullptr));
  PluginRunner run(std::make_unique<XEMA_CellMarker>());
  {
    auto input = Texture::Solid(64, 36, {0.5f, 0.4f, 0.3f, 1.f});
    HostTarget target(64, 36);
    ASSERT_TRUE(run.Instantiate(64, 36));
    // Pooled targets, the debris layer and the timing queries all made in the first context.
    ASSERT_TRUE(run.SetParam("Render_Scale", 3.f));
    for (int f = 0; f < 2; ++f) ASSERT_EQ(run.Frame(input, target, f / 30.0), FF_SUCCESS);
    ASSERT_TRUE(run.SetParam("Scope", 1.f));
    ASSERT_TRUE(run.SetParam("Material", 11.f));
    ASSERT_TRUE(run.SetParam("Debris", 1.f));
    for (int f = 2; f < 4; ++f) ASSERT_EQ(run.Frame(input, target, f / 30.0), FF_SUCCESS);
    ASSERT_EQ(fxtest::TakeGLErrors(), "");
  }
  first.reset();  // gone, with the instance still alive

  fxhost::EglContext second;
  ASSERT_TRUE(second.Create(4, 1, false, nullptr));
  std::vector<GLuint> textures(200), framebuffers(60);
  glGenTextures(200, textures.data());
  for (GLuint t : textures) {
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(60, framebuffers.data());
  for (size_t i = 0; i < framebuffers.size(); ++i) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  {
    auto input = Texture::Solid(64, 36, {0.5f, 0.4f, 0.3f, 1.f});
    HostTarget target(64, 36);
    target.Clear({0.1f, 0.7f, 0.2f, 1.f});
    ASSERT_EQ(fxtest::TakeGLErrors(), "");
    EXPECT_EQ(run.Frame(input, target, 5 / 30.0), FF_FAIL);
    EXPECT_EQ(run.LastStateReport(), "");
    EXPECT_EQ(fxtest::TakeGLErrors(), "") << "the frame in the other context";
    EXPECT_NEAR(target.Read()[0].g, 0.7f, 1.f / 255.f) << "the failed call drew";
  }
  run.Deinstantiate();
  EXPECT_EQ(fxtest::TakeGLErrors(), "") << "the clean-up in the other context";
  int textureCount = 0, framebufferCount = 0;
  for (GLuint t : textures) textureCount += glIsTexture(t) ? 1 : 0;
  for (GLuint f : framebuffers) framebufferCount += glIsFramebuffer(f) ? 1 : 0;
  EXPECT_EQ(textureCount, 200) << "host textures deleted";
  EXPECT_EQ(framebufferCount, 60) << "host framebuffers deleted";
  // The dead context's shared programs and pooled targets are forgotten, not kept.
  EXPECT_EQ(ffglex::ProgramCacheSize(), programs);
  EXPECT_EQ(targetpool::EntryCount(), poolEntries);

  glDeleteFramebuffers(60, framebuffers.data());
  glDeleteTextures(200, textures.data());
  passtimer::SetEnabledForTesting(false, nullptr);
  std::fclose(out);
  second.Destroy();
  ASSERT_TRUE(fxtest::MakeMainContextCurrent());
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
