// The GL state checker, the debug-message log and the call guard catch what they must: each
// test leaks one piece of §5.6 state (or raises an error) between capture and compare.
#include "tests/host/HostTestUtil.h"
#include "tools/hostlib/GLDebug.h"
#include "tools/hostlib/GLStateChecker.h"
#include "tools/hostlib/HostTarget.h"
#include "tools/hostlib/PluginCallGuard.h"

#include <GL/glew.h>

#include <functional>

namespace {

using hosttest::GLTest;

// Matches by substring, so an expected text such as "GL_CURRENT_PROGRAM" finds a report line that
// goes on with the old and new values; an empty list gives false.
bool Contains(const std::vector<std::string>& lines, const std::string& needle) {
  for (const std::string& l : lines)
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

// Builds the failure message: each line followed by a newline, so an empty list gives an empty
// string.
std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The leak cases only need a valid program name for glUseProgram, so compile and link status are
// not checked and the shaders draw nothing useful.
GLuint MakeProgram() {
  const char* vs = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
  const char* fs = "#version 410 core\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";
  GLuint v = glCreateShader(GL_VERTEX_SHADER);
  glShaderSource(v, 1, &vs, nullptr);
  glCompileShader(v);
  GLuint f = glCreateShader(GL_FRAGMENT_SHADER);
  glShaderSource(f, 1, &fs, nullptr);
  glCompileShader(f);
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // Deleting the attached shaders only flags them; the linked program keeps them until it is
  // deleted itself.
  glDeleteShader(v);
  glDeleteShader(f);
  return p;
}

// Each test gets a 32x16 target and starts from the host defaults bound to that target's
// framebuffer, the same state the checker's default rules are judged against.
class StateChecker : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    std::string error;
    ASSERT_TRUE(target_.Create(32, 16, &error)) << error;
    fxhost::ResetHostDefaults(target_.Fbo(), viewport_);
  }
  void TearDown() override {
    // The reset goes to framebuffer 0 before the target is released, so the state left behind does
    // not name the target's framebuffer.
    fxhost::ResetHostDefaults(0, viewport_);
    target_.Release();
    GLTest::TearDown();
  }
  fxhost::HostTarget target_;
  // Must match the 32x16 size given to target_.Create, since the defaults compare the viewport
  // against it.
  const GLint viewport_[4] = {0, 0, 32, 16};
};

TEST_F(StateChecker, CleanStateHasNoDifferencesAndMeetsTheDefaults) {
  fxhost::GLStateChecker checker;
  checker.Capture();
  // Compare is called a second time only to print its lines when the first call was not empty.
  EXPECT_TRUE(checker.Compare().empty()) << Join(checker.Compare());
  EXPECT_TRUE(checker.DefaultViolations(checker.Snapshot(), target_.Fbo(), viewport_).empty())
      << Join(checker.DefaultViolations(checker.Snapshot(), target_.Fbo(), viewport_));
  // At least 16 units are needed because one case binds a texture on unit 7 and the checker must
  // watch every unit.
  EXPECT_GE(checker.TextureUnits(), 16);
}

// One leak per case: what the "plugin" does, and the text the report must name.
struct LeakCase {
  const char* name;
  // Every case receives all five objects and uses the ones its leak needs; the pipeline is not
  // among them and is captured instead.
  std::function<void(GLuint texture, GLuint program, GLuint buffer, GLuint vao, GLuint fbo)> leak;
  const char* expected;
};

TEST_F(StateChecker, CatchesEveryKindOfLeak) {
  GLuint texture = 0, buffer = 0, vao = 0, fbo = 0;
  glGenTextures(1, &texture);
  // glGenTextures only reserves a name; binding it once makes it a 2D texture object, and
  // unbinding restores the default so the texture is not a leak already.
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenBuffers(1, &buffer);
  glGenVertexArrays(1, &vao);
  glGenFramebuffers(1, &fbo);
  const GLuint program = MakeProgram();
  GLuint pipeline = 0;
  glGenProgramPipelines(1, &pipeline);
  const std::vector<LeakCase> cases = {
      {"texture on unit 0", [](GLuint t, GLuint, GLuint, GLuint, GLuint) { glBindTexture(GL_TEXTURE_2D, t); },
       "GL_TEXTURE_BINDING_2D[unit 0]"},
      {"texture on unit 7",
       [](GLuint t, GLuint, GLuint, GLuint, GLuint) {
         glActiveTexture(GL_TEXTURE7);
         glBindTexture(GL_TEXTURE_2D, t);
         // Unit 0 is made active again so the only difference is the unit 7 binding, not
         // GL_ACTIVE_TEXTURE as well.
         glActiveTexture(GL_TEXTURE0);
       },
       "GL_TEXTURE_BINDING_2D[unit 7]"},
      {"active unit", [](GLuint, GLuint, GLuint, GLuint, GLuint) { glActiveTexture(GL_TEXTURE2); },
       "GL_ACTIVE_TEXTURE: GL_TEXTURE0 -> GL_TEXTURE2"},
      {"program", [](GLuint, GLuint p, GLuint, GLuint, GLuint) { glUseProgram(p); }, "GL_CURRENT_PROGRAM"},
      {"program pipeline", [pipeline](GLuint, GLuint, GLuint, GLuint, GLuint) { glBindProgramPipeline(pipeline); },
       "GL_PROGRAM_PIPELINE_BINDING"},
      {"array buffer", [](GLuint, GLuint, GLuint b, GLuint, GLuint) { glBindBuffer(GL_ARRAY_BUFFER, b); },
       "GL_ARRAY_BUFFER_BINDING"},
      {"vertex array", [](GLuint, GLuint, GLuint, GLuint v, GLuint) { glBindVertexArray(v); },
       "GL_VERTEX_ARRAY_BINDING"},
      {"element buffer",
       [](GLuint, GLuint, GLuint b, GLuint v, GLuint) {
         // Element array bindings live in the VAO; leak both.
         glBindVertexArray(v);
         glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b);
       },
       "GL_ELEMENT_ARRAY_BUFFER_BINDING"},
      {"uniform buffer", [](GLuint, GLuint, GLuint b, GLuint, GLuint) { glBindBuffer(GL_UNIFORM_BUFFER, b); },
       "GL_UNIFORM_BUFFER_BINDING"},
      {"draw framebuffer", [](GLuint, GLuint, GLuint, GLuint, GLuint f) { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, f); },
       "GL_DRAW_FRAMEBUFFER_BINDING"},
      {"read framebuffer", [](GLuint, GLuint, GLuint, GLuint, GLuint f) { glBindFramebuffer(GL_READ_FRAMEBUFFER, f); },
       "GL_READ_FRAMEBUFFER_BINDING"},
      {"viewport", [](GLuint, GLuint, GLuint, GLuint, GLuint) { glViewport(0, 0, 8, 8); }, "GL_VIEWPORT"},
      {"blend", [](GLuint, GLuint, GLuint, GLuint, GLuint) { glEnable(GL_BLEND); }, "GL_BLEND: disabled -> enabled"},
      {"blend func", [](GLuint, GLuint, GLuint, GLuint, GLuint) { glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); },
       "GL_BLEND_SRC_RGB: GL_ONE -> GL_SRC_ALPHA"},
      {"depth test", [](GLuint, GLuint, GLuint, GLuint, GLuint) { glEnable(GL_DEPTH_TEST); }, "GL_DEPTH_TEST"},
      {"scissor", [](GLuint, GLuint, GLuint, GLuint, GLuint) { glEnable(GL_SCISSOR_TEST); }, "GL_SCISSOR_TEST"},
      {"cull face", [](GLuint, GLuint, GLuint, GLuint, GLuint) { glEnable(GL_CULL_FACE); }, "GL_CULL_FACE"},
      {"colour mask", [](GLuint, GLuint, GLuint, GLuint, GLuint) { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE); },
       "GL_COLOR_WRITEMASK"},
      {"polygon mode", [](GLuint, GLuint, GLuint, GLuint, GLuint) { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); },
       "GL_POLYGON_MODE"},
      {"unpack alignment", [](GLuint, GLuint, GLuint, GLuint, GLuint) { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); },
       "GL_UNPACK_ALIGNMENT"},
  };
  // One checker serves every case; each Capture replaces the snapshot that the next Compare is
  // measured against.
  fxhost::GLStateChecker checker;
  for (const LeakCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset the previous case's leak would already be in the captured state and would
    // not show as a difference.
    fxhost::ResetHostDefaults(target_.Fbo(), viewport_);
    checker.Capture();
    c.leak(texture, program, buffer, vao, fbo);
    const std::vector<std::string> leaks = checker.Compare();
    EXPECT_TRUE(Contains(leaks, c.expected)) << "expected '" << c.expected << "' in:\n" << Join(leaks);
    // After the reset the state is clean again.
    fxhost::ResetHostDefaults(target_.Fbo(), viewport_);
    // GL's default alignment of 4 is set directly, after the unpack-alignment case changed it to
    // 1.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    checker.Capture();
    // Capture followed at once by Compare must report nothing, or a value that reads back unstable
    // would give false leaks.
    EXPECT_TRUE(checker.Compare().empty());
  }
  // Every leak call uses valid enums and names, so none of them may raise an error.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glDeleteProgramPipelines(1, &pipeline);
  glDeleteProgram(program);
  glDeleteFramebuffers(1, &fbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(1, &buffer);
  glDeleteTextures(1, &texture);
}

TEST_F(StateChecker, DefaultViolationsNameTheWrongValue) {
  fxhost::GLStateChecker checker;
  const GLuint program = MakeProgram();
  glUseProgram(program);
  // DefaultViolations judges a snapshot against the expected values, with no earlier capture
  // needed; the report must give the actual program name and the expected 0.
  const std::vector<std::string> v = checker.DefaultViolations(checker.Snapshot(), target_.Fbo(), viewport_);
  EXPECT_TRUE(Contains(v, "GL_CURRENT_PROGRAM is " + std::to_string(program) + ", expected 0")) << Join(v);
  // Unbinding before the program is deleted keeps the leak out of TearDown and later tests.
  glUseProgram(0);
  glDeleteProgram(program);
}

TEST_F(StateChecker, WatchesTheInputTextureSampling) {
  fxhost::InputTexture input;
  ASSERT_TRUE(input.Create(8, 8));
  fxhost::GLStateChecker checker;
  // Sampling parameters of the watched texture are captured alongside the context state; the
  // expected text shows its minification filter starts as GL_LINEAR.
  checker.WatchTexture(input.Handle());
  checker.Capture();
  glBindTexture(GL_TEXTURE_2D, input.Handle());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  // The binding is undone so the filter change is the only difference reported.
  glBindTexture(GL_TEXTURE_2D, 0);
  const std::vector<std::string> leaks = checker.Compare();
  EXPECT_TRUE(Contains(leaks, "GL_TEXTURE_MIN_FILTER: GL_LINEAR -> GL_NEAREST")) << Join(leaks);
  input.Release();
}

TEST_F(StateChecker, DebugLogCollectsErrors) {
  fxhost::GLDebugLog log;
  // Install can fail when the context has no debug output; the test then has nothing to check.
  if (!log.Install()) GTEST_SKIP() << "no debug output on this context";
  glEnable(0x1234);  // GL_INVALID_ENUM
  const std::vector<GLenum> errors = fxhost::DrainGLErrors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], static_cast<GLenum>(GL_INVALID_ENUM));
  const std::vector<fxhost::GLDebugMessage> messages = log.Take();
  bool sawError = false;
  for (const auto& m : messages) sawError = sawError || m.IsError();
  EXPECT_TRUE(sawError);
  // Exactly one error was raised, so the running count must be one and not count other debug
  // messages.
  EXPECT_EQ(log.TotalErrors(), 1u);
  log.Uninstall();
}

TEST_F(StateChecker, GuardAttributesLeaksAndErrorsToTheCallAndResets) {
  fxhost::GLDebugLog log;
  const bool debug = log.Install();
  // Without debug output the guard gets no log, yet it is still expected to count the one GL error
  // below.
  fxhost::PluginCallGuard guard(debug ? &log : nullptr);
  const GLuint program = MakeProgram();
  FFMixed result;
  result.PointerValue = nullptr;
  guard.BeforeCall(FF_PROCESS_OPENGL, nullptr);
  glUseProgram(program);  // the "plugin" leaks its program
  glEnable(0x1234);       // and raises an error
  // Between BeforeCall and AfterCall the guard sees one leaked program and one GL_INVALID_ENUM,
  // and files both under the FF_PROCESS_OPENGL call.
  guard.AfterCall(FF_PROCESS_OPENGL, nullptr, result);
  EXPECT_EQ(guard.StateLeaks(), 1u);
  EXPECT_EQ(guard.GLErrors(), 1u);
  ASSERT_FALSE(guard.Issues().empty());
  bool named = false;
  for (const auto& issue : guard.Issues()) {
    named = named || (issue.call == "FF_PROCESS_OPENGL" && issue.Describe().find("GL_CURRENT_PROGRAM") != std::string::npos);
  }
  EXPECT_TRUE(named);
  GLint current = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(current, 0) << "the guard puts the default state back after a leak";
  // A clean call after that reports nothing new.
  guard.ClearIssues();
  guard.BeforeCall(FF_SET_TIME, nullptr);
  guard.AfterCall(FF_SET_TIME, nullptr, result);
  EXPECT_TRUE(guard.Issues().empty());
  glDeleteProgram(program);
  log.Uninstall();
}

}  // namespace
