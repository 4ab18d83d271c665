/*
 * Compiles effect fragment text into GL programs, runs one over a float target with inputs, and
 * reads the result back for tests. ShaderHarness::Initialise makes the target, framebuffer, quad
 * and a blank texture and needs a current context, such as the one EnsureGLContext keeps. Compile
 * and MakeTexture record what they create so Release can delete it. Run sets uniforms and textures
 * through a DrawState that restores bindings when the draw ends.
 */
#include "tests/support/ShaderHarness.h"

#include <cstdio>
#include <sstream>

#include "host/EffectShaderText.h"
#include "host/Shader.h"
#include "tools/hostlib/EglContext.h"

namespace fxtest {
namespace {

// The reported length counts the terminator. At least one byte is allocated so &log[0] is valid
// when there is no log, and the string is cut at the first NUL.
std::string InfoLog(GLuint object, bool isProgram) {
  GLint length = 0;
  if (isProgram) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(length > 1 ? length : 1), '\0');
  if (isProgram) glGetProgramInfoLog(object, length, nullptr, &log[0]);
  else glGetShaderInfoLog(object, length, nullptr, &log[0]);
  log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
  return log;
}

void Report(const char* what, const std::string& log, const std::string& source) {
  std::fprintf(stderr, "%s failed:\n%s\n--- source ---\n%s--- end of source ---\n", what,
               log.c_str(), WithLineNumbers(source).c_str());
}

// On failure the log is printed with the numbered source, copied to *log when given, the shader
// deleted and 0 returned.
GLuint CompileStage(GLenum stage, const std::string& text, std::string* log) {
  GLuint shader = glCreateShader(stage);
  const char* src = text.c_str();
  glShaderSource(shader, 1, &src, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  const std::string info = InfoLog(shader, false);
  Report(stage == GL_VERTEX_SHADER ? "vertex shader compile" : "fragment shader compile", info, text);
  if (log) *log = info;
  glDeleteShader(shader);
  return 0;
}

// What a draw changes, put back when it ends: the framebuffers and viewport as they were; the
// program, vertex array and the texture units it used unbound, unit 0 active.
class DrawState {
 public:
  // GL_FRAMEBUFFER binds fbo for both drawing and reading. The destructor restores the draw and
  // read bindings separately.
  explicit DrawState(GLuint fbo, int w, int h) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
    glGetIntegerv(GL_VIEWPORT, viewport_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
  }
  ~DrawState() {
    // This unbinds every unit from 0 up to the highest one used, including any gaps. The program
    // and vertex array are unbound, not restored.
    for (GLuint unit = 0; unit < units_; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(0);
    glUseProgram(0);
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
  }
  DrawState(const DrawState&) = delete;
  DrawState& operator=(const DrawState&) = delete;

  void BindTexture(GLuint unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    // For example, binding units 0 and 2 sets units_ to 3.
    if (unit + 1 > units_) units_ = unit + 1;
  }

 private:
  GLint draw_ = 0, read_ = 0;
  GLint viewport_[4] = {0, 0, 0, 0};
  GLuint units_ = 0;
};

}  // namespace

// Creation is attempted only once. Later calls report the same outcome and stored failure text
// without trying again.
bool EnsureGLContext(std::string* error) {
  static fxhost::EglContext context;
  static bool tried = false;
  static std::string failure;
  if (!tried) {
    tried = true;
    context.Create(4, 1, true, &failure);
  }
  if (!context.Valid() && error) *error = failure;
  return context.Valid();
}

std::string WithLineNumbers(const std::string& source) { return ffglex::NumberedSource(source); }

// Returns 0 on any failure. A failed vertex stage stops before the fragment stage is compiled.
GLuint BuildProgram(const std::string& vertexText, const std::string& fragmentText, std::string* log) {
  const GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexText, log);
  if (!vs) return 0;
  const GLuint fs = CompileStage(GL_FRAGMENT_SHADER, fragmentText, log);
  if (!fs) {
    glDeleteShader(vs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // After linking, the program no longer needs its shaders, so they are detached and deleted
  // whether or not the link succeeded.
  glDetachShader(program, vs);
  glDetachShader(program, fs);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok == GL_TRUE) return program;
  const std::string info = InfoLog(program, true);
  // Only the fragment text is printed with a link failure.
  Report("program link", info, fragmentText);
  if (log) *log = info;
  glDeleteProgram(program);
  return 0;
}

bool ShaderHarness::Initialise(int width, int height) {
  width_ = width;
  height_ = height;
  // Bindings in use before the call are saved here and restored below, so setup does not disturb
  // the caller. The texture binding applies to the active unit only.
  GLint prevTexture = 0, prevFbo = 0, prevBuffer = 0, prevVao = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &prevTexture);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prevFbo);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &prevBuffer);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &prevVao);

  glGenTextures(1, &target_);
  glBindTexture(GL_TEXTURE_2D, target_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
  // A float RGBA32F target lets results outside 0..1 be read back as they are.
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

  // Two triangles over the target: position (x, y), then uv.
  const float quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1,
                        -1, -1, 0, 0, 1, 1,  1, 1, -1, 1, 0, 1};
  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  glGenBuffers(1, &vbo_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  // Each vertex has four floats (16 bytes): attribute 0 is the position at offset 0, and attribute
  // 1 is the uv at offset 8.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                        reinterpret_cast<const void*>(2 * sizeof(float)));

  glBindVertexArray(static_cast<GLuint>(prevVao));
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(prevBuffer));
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(prevFbo));
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prevTexture));

  // Made after the bindings are restored. MakeFlatTexture saves and restores the binding itself
  // and adds the texture to textures_.
  blank_ = MakeFlatTexture(1, 1, {0.f, 0.f, 0.f, 0.f});
  return complete && glGetError() == GL_NO_ERROR;
}

// blank_ is in textures_ and is deleted with them. After the reset, a second call finds nothing to
// delete.
void ShaderHarness::Release() {
  for (GLuint p : programs_) glDeleteProgram(p);
  programs_.clear();
  if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
  textures_.clear();
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (target_) glDeleteTextures(1, &target_);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  fbo_ = target_ = vbo_ = vao_ = blank_ = 0;
}

// The user text is wrapped with the parameter names into the effect fragment shader. Successful
// programs are kept so Release deletes them.
GLuint ShaderHarness::Compile(const std::vector<std::string>& paramNames, const std::string& text,
                              std::string* log) {
  const GLuint program = BuildProgram(ffglqs::kEffectVertexShader,
                                      ffglqs::BuildEffectFragmentText(paramNames, text), log);
  if (program) programs_.push_back(program);
  return program;
}

GLuint ShaderHarness::MakeTexture(int w, int h, const std::vector<float>& rgba, bool linear) {
  // For example, w=2, h=3 needs 24 floats. Any other size returns 0 and creates nothing.
  if (rgba.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4) return 0;
  GLint prev = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, rgba.data());
  const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prev));
  textures_.push_back(texture);
  return texture;
}

GLuint ShaderHarness::MakeFlatTexture(int w, int h, const Vec4& value, bool linear) {
  std::vector<float> rgba;
  rgba.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  // Repeats the value's components once per texel, w*h times.
  for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), value.begin(), value.end());
  return MakeTexture(w, h, rgba, linear);
}

bool ShaderHarness::Run(GLuint program, const Inputs& inputs, std::vector<Vec4>* out) {
  if (!program || !fbo_) return false;
  // Earlier errors are drained so the final check covers only this run.
  while (glGetError() != GL_NO_ERROR) {
  }
  {
    // The scope ends before the final glGetError, so errors from restoring the state count too.
    DrawState state(fbo_, width_, height_);
    glUseProgram(program);
    glBindVertexArray(vao_);

    // Unit 0 holds the blank texture for every sampler the draw does not bind.
    state.BindTexture(0, blank_);
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
      char name[256];
      GLint size = 0;
      GLenum type = 0;
      glGetActiveUniform(program, static_cast<GLuint>(i), sizeof(name), nullptr, &size, &type, name);
      // Every 2D sampler points to the blank texture on unit 0. Textures named in inputs are then
      // bound from unit 1 upwards.
      if (type == GL_SAMPLER_2D) glUniform1i(glGetUniformLocation(program, name), 0);
    }

    glUniform2f(glGetUniformLocation(program, "resolution"), static_cast<float>(width_),
                static_cast<float>(height_));
    // These defaults are set before the inputs, so an input with the same name replaces them.
    glUniform2f(glGetUniformLocation(program, "maxUV"), 1.f, 1.f);
    glUniform1f(glGetUniformLocation(program, "time"), 0.f);
    for (const auto& f : inputs.floats) {
      // A name the program does not use gives location -1, which GL ignores.
      const GLint at = glGetUniformLocation(program, f.first.c_str());
      const std::vector<float>& v = f.second;
      switch (v.size()) {
        case 1: glUniform1f(at, v[0]); break;
        case 2: glUniform2f(at, v[0], v[1]); break;
        case 3: glUniform3f(at, v[0], v[1], v[2]); break;
        case 4: glUniform4f(at, v[0], v[1], v[2], v[3]); break;
        // Only 1 to 4 components are allowed. Any other count returns before the draw, and
        // DrawState still restores the state.
        default: return false;
      }
    }
    for (const auto& n : inputs.ints) glUniform1i(glGetUniformLocation(program, n.first.c_str()), n.second);
    // For example, two input textures go to units 1 and 2.
    GLuint unit = 1;
    for (const auto& t : inputs.textures) {
      state.BindTexture(unit, t.second);
      glUniform1i(glGetUniformLocation(program, t.first.c_str()), static_cast<GLint>(unit));
      ++unit;
    }

    glDrawArrays(GL_TRIANGLES, 0, 6);
    // out holds width_*height_ texels, row 0 at the bottom.
    out->assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), Vec4{});
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_FLOAT, out->data());
  }
  return glGetError() == GL_NO_ERROR;
}

// Gives the 24 names in the order passed to Compile.
std::vector<std::string> CellMarkerParamNames() {
  return {"Desat",     "Cell",        "Threshold",    "Amount",   "Fill",        "Glitch",
          "Lines",     "Mono",        "Rate",         "Motion_Sens", "Motion_Decay", "Volume_3D",
          "Mix",       "Studio_3D",   "Debris",       "Collide",  "Ground",      "Material",
          "Edge_Smooth", "Inertia",   "Scope",        "Mask_Source", "Luma_Key", "Render_Scale"};
}

// Gives 14 names, or 15 when Studio_3D is added after the four motion names.
std::vector<std::string> NoOwnParamNames(bool make3D) {
  std::vector<std::string> names = {"Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay"};
  if (make3D) names.push_back("Studio_3D");
  for (const char* n : {"Debris", "Collide", "Ground", "Material", "Edge_Smooth", "Inertia", "Scope",
                        "Mask_Source", "Luma_Key", "Render_Scale"}) {
    names.push_back(n);
  }
  return names;
}

void ShaderTest::SetUp() {
  std::string error;
  ASSERT_TRUE(EnsureGLContext(&error)) << error;
  // The ASSERTs end SetUp at the first failure, so the test body never runs without a 16x16
  // harness.
  ASSERT_TRUE(harness.Initialise(16, 16));
}

}  // namespace fxtest
