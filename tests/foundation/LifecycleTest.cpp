// FXBase GL lifecycle: which programs GL initialisation compiles, clean-up after a failed
// initialisation, a second initialisation after clean-up, programs shared through the cache,
// and destruction without GL.
#include <functional>
#include <string>
#include <vector>

#include "shaders/Passes.h"
#include "core/TargetPool.h"
#include "effects/CellMarker.h"
#include "fields/FieldShaders.h"
#include "host/GLCounters.h"
#include "tests/support/GLTest.h"
#include "tools/hostlib/EglContext.h"

namespace {
using fxtest::GLTest;
using fxtest::HostTarget;
using fxtest::PluginRunner;
using fxtest::Texture;

const char* const kAllPrograms[] = {"mask",    "blur",       "motion",     "state",   "pre",    "historyCopy",
                                    "physics", "stabiliser", "maskSmooth", "inertia", "reveal", "blit"};

std::vector<std::string> ReadyPrograms(const FXBase& fx) {
  std::vector<std::string> ready;
  for (const char* name : kAllPrograms) {
    if (fx.ProgramReady(name)) ready.push_back(name);
  }
  return ready;
}

// An effect that opts into the state pass, the pre-pass and two echo frames. Its text has the
// functions the pre and state programs call.
class OptInEffect : public FXBase {
 public:
  OptInEffect() {
    EnableState();
    EnablePre();
    EnableHistory(2);
    AddParam(ffglqs::ParamRange::Create("Amount", 0.5f, {0.f, 1.f}));
    SetupEffect(
        "vec4 fxPre(vec2 uv) { return texture(inputTexture, uv); }\n"
        "vec4 fxState(vec2 uv) { return vec4(uv, Amount, 1.0); }\n"
        "void main()\n"
        "{\n"
        "    fragColor = texture(inputTexture, i_uv) * Amount;\n"
        "}\n",
        false, 0, 0);
  }
};

// An effect whose own text does not compile.
class BrokenTextEffect : public FXBase {
 public:
  BrokenTextEffect() { SetupEffect("void main()\n{\n    fragColor = not a colour;\n}\n", false, 0, 0); }
};

// CellMarker whose GL initialisation fails half way: the physics program slot is already taken
// when FXBase gets to it, so mask, blur and motion exist and the rest does not.
class FailsHalfwayEffect : public XEMA_CellMarker {
 public:
  FFResult Init() override {
    if (!bodyPhysics.Program().Compile(fx::kFullscreenVS,
                                       "#version 410 core\nout vec4 fragColor;\n"
                                       "void main() { fragColor = vec4(0.25); }  // taken early\n"))
      return FF_SUCCESS;  // makes the test fail below
    return XEMA_CellMarker::Init();
  }
  GLuint PluginProgram() const { return shader.GetGLID(); }
  GLuint Physics() const { return bodyPhysics.ProgramName(); }
};

class ExposedCellMarker : public XEMA_CellMarker {
 public:
  GLuint PluginProgram() const { return shader.GetGLID(); }
};

// While in scope, the GL entry points that GLEW loads for this process count their calls and do
// nothing. GL 1.1 functions come straight from the GL library and are not caught, which is why
// the tests also run with no context current.
class GLCallTrap {
 public:
  GLCallTrap() {
    Catch(__glewDeleteProgram);
    Catch(__glewDeleteShader);
    Catch(__glewDeleteFramebuffers);
    Catch(__glewDeleteBuffers);
    Catch(__glewDeleteVertexArrays);
    Catch(__glewDeleteQueries);
    Catch(__glewUseProgram);
    Catch(__glewBindFramebuffer);
    Catch(__glewBindVertexArray);
    Catch(__glewActiveTexture);
    Catch(__glewGetUniformLocation);
    Catch(__glewProgramUniform1f);
    Catch(__glewProgramUniform1i);
    Catch(__glewGenFramebuffers);
    Catch(__glewCreateProgram);
  }
  ~GLCallTrap() {
    for (auto& restore : restore_) restore();
  }
  static int Calls() { return calls_; }

 private:
  template <class F>
  struct Stub;
  template <class R, class... A>
  struct Stub<R(GLAPIENTRY*)(A...)> {
    static R GLAPIENTRY Call(A...) {
      ++calls_;
      return R();
    }
  };
  template <class F>
  void Catch(F& entry) {
    F saved = entry;
    restore_.push_back([&entry, saved] { entry = saved; });
    entry = &Stub<F>::Call;
  }
  std::vector<std::function<void()>> restore_;
  static int calls_;
};
int GLCallTrap::calls_ = 0;

TEST_F(GLTest, CellMarkerCompilesItsProgramsAndNothingElse) {
  PluginRunner run(std::make_unique<XEMA_CellMarker>());
  ASSERT_TRUE(run.Instantiate(32, 32));
  auto& fx = *run.As<XEMA_CellMarker>();
  const std::vector<std::string> want = {"mask", "blur", "motion", "physics", "stabiliser", "maskSmooth", "inertia"};
  EXPECT_EQ(ReadyPrograms(fx), want);
  EXPECT_EQ(fx.PreProgramText(), "");
  EXPECT_EQ(fx.StateProgramText(), "");
  EXPECT_EQ(fx.HistoryCount(), 0);
}

TEST_F(GLTest, OptInEffectCompilesStatePreAndHistoryPrograms) {
  PluginRunner run(std::make_unique<OptInEffect>());
  ASSERT_TRUE(run.Instantiate(32, 32));
  auto& fx = *run.As<OptInEffect>();
  EXPECT_NE(fx.StateProgramText(), "");
  EXPECT_NE(fx.PreProgramText(), "");
  // No Motion_Sens of its own: the common block brings the motion field and the reveal.
  EXPECT_TRUE(fx.MotionFlag());
  EXPECT_TRUE(fx.MotionRevealFlag());
  const std::vector<std::string> want = {"mask",    "blur",       "motion",     "state",  "pre",
                                         "historyCopy", "physics", "stabiliser", "maskSmooth", "inertia"};
  EXPECT_EQ(ReadyPrograms(fx), want);
}

TEST_F(GLTest, FailedInitialisationIsCleanedUp) {
  const size_t cached = ffglex::ProgramCacheSize();
  {
    auto effect = std::make_unique<FailsHalfwayEffect>();
    FailsHalfwayEffect* fx = effect.get();
    PluginRunner run(std::move(effect));
    EXPECT_FALSE(run.Instantiate(32, 32));
    // The clean-up ran as part of the failed initialisation and gave everything back.
    EXPECT_EQ(ReadyPrograms(*fx), std::vector<std::string>{});
    EXPECT_EQ(fx->PluginProgram(), 0u);
    EXPECT_EQ(fx->Physics(), 0u);
    EXPECT_EQ(ffglex::ProgramCacheSize(), cached);
  }
  {
    testing::internal::CaptureStdout();
    auto effect = std::make_unique<BrokenTextEffect>();
    BrokenTextEffect* fx = effect.get();
    PluginRunner run(std::move(effect));
    EXPECT_FALSE(run.Instantiate(32, 32));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Fragment Shader error: "), std::string::npos) << log;
    EXPECT_EQ(ReadyPrograms(*fx), std::vector<std::string>{});
    EXPECT_EQ(ffglex::ProgramCacheSize(), cached);
    // Compile messages of the driver are no GL errors of a frame.
    fxtest::TakeGLErrors();
  }
}

TEST_F(GLTest, CleanUpReleasesEverythingAndASecondInitialisationStartsAfresh) {
  const size_t cached = ffglex::ProgramCacheSize();
  const size_t pooled = targetpool::EntryCount();
  PluginRunner run(std::make_unique<XEMA_CellMarker>());
  auto& fx = *run.As<XEMA_CellMarker>();
  auto input = Texture::Solid(40, 30, {0.2f, 0.4f, 0.6f, 1.f});
  HostTarget target(40, 30);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(run.Instantiate(40, 30));
    ASSERT_TRUE(run.SetParam("Render_Scale", 3.f));  // 50%: the blit and a pooled target
    for (int f = 0; f < 2; ++f) {
      ASSERT_EQ(run.Frame(input, target, f / 60.0), FF_SUCCESS);
      EXPECT_EQ(run.LastStateReport(), "");
    }
    ASSERT_EQ(fx.FieldWidth(), 480);
    ASSERT_EQ(fx.ScaledRenderWidth(), 20);
    ASSERT_TRUE(fx.ProgramReady("blit"));
    const GLuint textures[] = {fx.MaskFieldTexture(), fx.MotionFieldTexture(), fx.PhysFieldTexture(),
                               fx.InertiaFieldTexture(), fx.ScaledTargetHandle().Texture()};
    run.Deinstantiate();
    for (GLuint t : textures) EXPECT_FALSE(glIsTexture(t)) << "texture " << t << " outlived the clean-up";
    EXPECT_EQ(ReadyPrograms(fx), std::vector<std::string>{});
    EXPECT_EQ(fx.FieldWidth(), 0);
    EXPECT_EQ(fx.FieldHeight(), 0);
    EXPECT_EQ(fx.ScaledRenderWidth(), 0);
    EXPECT_TRUE(fx.ScaledTargetHandle().Empty());
    EXPECT_EQ(ffglex::ProgramCacheSize(), cached);
    EXPECT_EQ(targetpool::EntryCount(), pooled);
  }
}

TEST_F(GLTest, DestroyingAnInstanceAfterCleanUpTouchesNoGL) {
  auto input = Texture::Solid(32, 32, {0.2f, 0.4f, 0.6f, 1.f});
  HostTarget target(32, 32);
  auto run = std::make_unique<PluginRunner>(std::make_unique<XEMA_CellMarker>());
  ASSERT_TRUE(run->Instantiate(32, 32));
  ASSERT_TRUE(run->SetParam("Render_Scale", 2.f));
  ASSERT_EQ(run->Frame(input, target, 0.0), FF_SUCCESS);
  run->Deinstantiate();

  {
    GLCallTrap trap;
    const int before = GLCallTrap::Calls();
    fxhost::EglContext::ReleaseCurrent();
    run.reset();
    ASSERT_TRUE(fxtest::MakeMainContextCurrent());
    EXPECT_EQ(GLCallTrap::Calls(), before) << "the destructor called GL";
  }
}

TEST_F(GLTest, OneCachedProgramPerContextFreedWithItsLastUser) {
  const size_t cached = ffglex::ProgramCacheSize();
  auto first = std::make_unique<PluginRunner>(std::make_unique<ExposedCellMarker>());
  ASSERT_TRUE(first->Instantiate(32, 32));
  const size_t perInstance = ffglex::ProgramCacheSize() - cached;
  EXPECT_GE(perInstance, 2u);  // the plugin program and the internal ones
  const GLuint program = first->As<ExposedCellMarker>()->PluginProgram();

  const uint64_t linked = ffglex::SnapshotCounters().programsLinked;
  auto second = std::make_unique<PluginRunner>(std::make_unique<ExposedCellMarker>());
  ASSERT_TRUE(second->Instantiate(32, 32));
  EXPECT_EQ(ffglex::SnapshotCounters().programsLinked, linked) << "the second instance compiled";
  EXPECT_EQ(ffglex::ProgramCacheSize(), cached + perInstance);
  EXPECT_EQ(second->As<ExposedCellMarker>()->PluginProgram(), program);

  // Another context gets programs of its own.
  ASSERT_TRUE(fxtest::MakeSecondContextCurrent());
  {
    PluginRunner other(std::make_unique<ExposedCellMarker>());
    ASSERT_TRUE(other.Instantiate(32, 32));
    EXPECT_EQ(ffglex::ProgramCacheSize(), cached + 2 * perInstance);
    other.Deinstantiate();
    EXPECT_EQ(ffglex::ProgramCacheSize(), cached + perInstance);
  }
  EXPECT_EQ(fxtest::TakeGLErrors(), "") << "in the second context";
  ASSERT_TRUE(fxtest::MakeMainContextCurrent());

  first->Deinstantiate();
  EXPECT_TRUE(glIsProgram(program)) << "freed while another instance uses it";
  EXPECT_EQ(ffglex::ProgramCacheSize(), cached + perInstance);
  auto input = Texture::Solid(32, 32, {0.2f, 0.4f, 0.6f, 1.f});
  HostTarget target(32, 32);
  EXPECT_EQ(second->Frame(input, target, 0.0), FF_SUCCESS);
  EXPECT_EQ(second->LastStateReport(), "");
  second->Deinstantiate();
  EXPECT_FALSE(glIsProgram(program));
  EXPECT_EQ(ffglex::ProgramCacheSize(), cached);
}

}  // namespace
