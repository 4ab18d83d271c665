/*
 * Owns the test process's headless GL contexts and gathers GL errors from debug output and
 * glGetError. GLTest runs these checks around each test. Texture, HostTarget and ReadTexture build
 * host-side pictures and framebuffers and read them back as floats. PluginRunner calls a plugin's
 * init, parameter, time, beat and process methods as a host does; after each frame,
 * CheckDefaultState records any GL state the plugin left changed.
 */
#include "tests/support/GLTest.h"

#include <cstdio>
#include <sstream>

#include "tools/hostlib/EglContext.h"

namespace fxtest {
namespace {

// Both contexts are created on first use and kept for the whole process.
fxhost::EglContext* g_main = nullptr;
fxhost::EglContext* g_second = nullptr;
// Debug messages build up here until TakeGLErrors empties it.
std::string g_errors;

void GLAPIENTRY OnDebugMessage(GLenum source, GLenum type, GLuint, GLenum severity, GLsizei,
                               const GLchar* message, const void*) {
  // Mesa reports every GLSL compiler warning with high severity ("`fxUV' used uninitialized"
  // for the wrapper's global); only real errors count. A failed compile fails its test anyway.
  const bool compilerWarning = source == GL_DEBUG_SOURCE_SHADER_COMPILER && type != GL_DEBUG_TYPE_ERROR;
  // For example, a high-severity compiler warning is dropped, but a high-severity message from any
  // other source is kept.
  if (type == GL_DEBUG_TYPE_ERROR || (severity == GL_DEBUG_SEVERITY_HIGH && !compilerWarning)) {
    g_errors += message;
    g_errors += '\n';
  }
}

// The pointer is null when the driver has no debug output. Synchronous mode delivers each message
// inside the call that caused it, so g_errors is complete when TakeGLErrors runs. Debug output
// belongs to a context, so each new context needs this call.
void EnableDebugOutput() {
  if (glDebugMessageCallback) {
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(OnDebugMessage, nullptr);
  }
}

}  // namespace

// Later calls only make the context current again. On failure nothing is stored, so the next call
// tries again.
bool EnsureContext() {
  if (g_main) return g_main->MakeCurrent();
  auto* ctx = new fxhost::EglContext();
  std::string error;
  if (!ctx->Create(4, 1, true, &error)) {
    std::fprintf(stderr, "no GL context: %s\n", error.c_str());
    delete ctx;
    return false;
  }
  g_main = ctx;
  EnableDebugOutput();
  return true;
}

// nullptr until EnsureContext has succeeded.
void* MainContextHandle() { return g_main ? g_main->Handle() : nullptr; }

// The error text is thrown away. After a failure the next call tries again.
bool MakeSecondContextCurrent() {
  if (!g_second) {
    auto* ctx = new fxhost::EglContext();
    if (!ctx->Create(4, 1, true, nullptr)) {
      delete ctx;
      return false;
    }
    g_second = ctx;
    EnableDebugOutput();
  }
  return g_second->MakeCurrent();
}

bool MakeMainContextCurrent() { return g_main && g_main->MakeCurrent(); }

// The glGetError flags are drained into the same text; an error with code 0x0502 adds "glGetError
// 0x0502\n". The swap leaves g_errors empty for the next call.
std::string TakeGLErrors() {
  GLenum e;
  while ((e = glGetError()) != GL_NO_ERROR) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "glGetError 0x%04x\n", e);
    g_errors += buf;
  }
  std::string out;
  out.swap(g_errors);
  return out;
}

void GLTest::SetUp() {
  // Errors left by earlier tests are discarded so that each test is judged only on its own calls.
  if (!EnsureContext()) GTEST_SKIP() << "no OpenGL context on this machine";
  TakeGLErrors();
}

void GLTest::TearDown() {
  if (!g_main) return;
  // A test may have left the second context current, so the main one is made current before its
  // errors are read.
  MakeMainContextCurrent();
  // Comparing strings makes a failure print the error text itself.
  EXPECT_EQ(TakeGLErrors(), "");
}

// Zeroing o.id keeps o's destructor from deleting the texture this object now owns. The move
// constructor relies on this with default members, whose id of 0 makes Release do nothing.
Texture& Texture::operator=(Texture&& o) noexcept {
  if (this != &o) {
    Release();
    id = o.id;
    width = o.width;
    height = o.height;
    hwWidth = o.hwWidth;
    hwHeight = o.hwHeight;
    format = o.format;
    o.id = 0;
  }
  return *this;
}

Texture Texture::FromPixels(int w, int h, const std::vector<RGBA>& pixels, int hw, int hh,
                            GLenum internalFormat) {
  Texture t;
  t.width = w;
  t.height = h;
  // A size of 0, the default, means the same size as the picture. For example, w=3, h=2, hw=4,
  // hh=0 gives a 4x2 texture whose column 3 is magenta (1,0,1,1).
  t.hwWidth = hw > w ? hw : w;
  t.hwHeight = hh > h ? hh : h;
  t.format = internalFormat;
  // pixels needs at least w*h entries. Row y goes to row y of the larger texture, so the picture
  // sits at the texture's origin.
  std::vector<RGBA> full(static_cast<size_t>(t.hwWidth) * t.hwHeight, RGBA{1.f, 0.f, 1.f, 1.f});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) full[static_cast<size_t>(y) * t.hwWidth + x] = pixels[static_cast<size_t>(y) * w + x];
  glGenTextures(1, &t.id);
  glBindTexture(GL_TEXTURE_2D, t.id);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), t.hwWidth, t.hwHeight, 0, GL_RGBA,
               GL_FLOAT, full.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

Texture Texture::Solid(int w, int h, RGBA colour) {
  return FromPixels(w, h, std::vector<RGBA>(static_cast<size_t>(w) * h, colour));
}

// Only the width x height region at the origin is written, so the padding keeps its colour; pixels
// needs width*height entries.
void Texture::Upload(const std::vector<RGBA>& pixels) {
  glBindTexture(GL_TEXTURE_2D, id);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

// id is 0 afterwards, so repeated calls, and the destructor after an explicit call, do nothing.
void Texture::Release() {
  if (id) glDeleteTextures(1, &id);
  id = 0;
}

// The texture's level 0 is read through a temporary read framebuffer. The previous read binding is
// restored before that framebuffer is deleted.
std::vector<RGBA> ReadTexture(GLuint texture, int w, int h) {
  std::vector<RGBA> out(static_cast<size_t>(w) * h);
  GLint prevRead = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, out.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(prevRead));
  glDeleteFramebuffers(1, &fbo);
  return out;
}

HostTarget::HostTarget(int w, int h, GLenum internalFormat) : width(w), height(h) {
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The storage was made with no data, so it is cleared to transparent black to give defined
  // contents.
  Clear(RGBA{0.f, 0.f, 0.f, 0.f});
}

HostTarget::~HostTarget() {
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &texture);
}

// This leaves framebuffer 0 bound, not whatever was bound before the call.
void HostTarget::Clear(RGBA c) {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  const GLfloat v[4] = {c.r, c.g, c.b, c.a};
  glClearBufferfv(GL_COLOR, 0, v);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

PluginRunner::~PluginRunner() { Deinstantiate(); }

bool PluginRunner::Instantiate(int w, int h) {
  FFGLViewportStruct vp{0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
  // instantiated_ is true only on FF_SUCCESS, so after a failed InitGL, Deinstantiate does not
  // call DeInitGL.
  instantiated_ = plugin_->InitGL(&vp) == FF_SUCCESS;
  return instantiated_;
}

void PluginRunner::Deinstantiate() {
  if (!instantiated_) return;
  plugin_->DeInitGL();
  instantiated_ = false;
}

bool PluginRunner::SetParam(const std::string& name, float value) {
  const int index = plugin_->FindParamIndex(name);
  // An unknown name gives a negative index and returns false without calling the plugin.
  return index >= 0 && plugin_->SetFloatParameter(static_cast<unsigned>(index), value);
}

FFResult PluginRunner::Frame(const Texture& input, HostTarget& target, double timeSeconds, float barPhase) {
  // For example, 1.5 seconds is sent as 1500. The tempo is always 120.
  plugin_->SetTime(timeSeconds * 1000.0);
  plugin_->SetBeatInfo(120.f, barPhase);
  FFGLTextureStruct tex{static_cast<FFUInt32>(input.width), static_cast<FFUInt32>(input.height),
                        static_cast<FFUInt32>(input.hwWidth), static_cast<FFUInt32>(input.hwHeight), input.id};
  FFGLTextureStruct* inputs[1] = {&tex};
  ProcessOpenGLStruct frame{1, inputs, target.fbo};
  return Process(frame, target);
}

// Time and beat are not sent, so the plugin keeps the last values it received.
FFResult PluginRunner::FrameWithoutInput(HostTarget& target) {
  ProcessOpenGLStruct frame{0, nullptr, target.fbo};
  return Process(frame, target);
}

// The target framebuffer and a full-size viewport are set as a host would set them. The state is
// checked before the unbind so the report shows what the plugin left.
FFResult PluginRunner::Process(ProcessOpenGLStruct& frame, HostTarget& target) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  const GLint vp[4] = {0, 0, target.width, target.height};
  glViewport(vp[0], vp[1], vp[2], vp[3]);
  const FFResult r = plugin_->ProcessOpenGL(&frame);
  lastState_ = CheckDefaultState(target.fbo, vp);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return r;
}

std::string CheckDefaultState(GLuint hostFbo, const GLint viewport[4]) {
  std::ostringstream out;
  auto expect = [&out](const char* what, GLint got, GLint want) {
    if (got != want) out << what << " is " << got << ", expected " << want << "\n";
  };
  GLint v = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &v);
  expect("draw framebuffer", v, static_cast<GLint>(hostFbo));
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &v);
  expect("read framebuffer", v, static_cast<GLint>(hostFbo));
  glGetIntegerv(GL_CURRENT_PROGRAM, &v);
  expect("program", v, 0);
  glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &v);
  expect("program pipeline", v, 0);
  // This is checked before the loop below, which changes the active unit itself.
  glGetIntegerv(GL_ACTIVE_TEXTURE, &v);
  expect("active texture", v, GL_TEXTURE0);
  // Units 0 to 15 are checked. Unit 0 is made active afterwards, which is the state expected
  // above.
  for (GLint u = 0; u < 16; ++u) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
    if (v != 0) out << "texture " << v << " left bound on unit " << u << "\n";
  }
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &v);
  expect("vertex array", v, 0);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &v);
  expect("array buffer", v, 0);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  // A mismatch shows as, for example, "viewport is 32, expected 64".
  for (int i = 0; i < 4; ++i) expect("viewport", vp[i], viewport[i]);
  expect("blend", glIsEnabled(GL_BLEND), GL_FALSE);
  expect("depth test", glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
  expect("scissor test", glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
  return out.str();
}

}  // namespace fxtest
