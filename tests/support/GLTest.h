// Test fixtures for code that needs OpenGL: one headless context per test process, textures
// made from pixels, a host framebuffer, read-back, and a runner that drives a plugin object
// in-process the way a host does.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/FFGLPlugin.h"

namespace fxtest {

// Makes (once) and makes current the process's test context. False when no context can be made.
bool EnsureContext();
// A second, unshared context (for tests of per-context sharing); made once.
void* MainContextHandle();
bool MakeSecondContextCurrent();
bool MakeMainContextCurrent();

// GL errors since the last call, as text; empty when none. Uses the context's debug output.
std::string TakeGLErrors();

// Skips the test when no GL context is available, fails it on GL errors at the end.
class GLTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

struct RGBA {
  float r, g, b, a;
};

// A texture the test owns (host input pictures and the like).
class Texture {
 public:
  Texture() = default;
  ~Texture() { Release(); }
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  Texture(Texture&& o) noexcept { *this = std::move(o); }
  Texture& operator=(Texture&& o) noexcept;

  // Picture of w x h premultiplied pixels (row 0 at the bottom), in a texture of hw x hh
  // (at least w x h; the rest is filled with a loud colour so that reads outside show).
  static Texture FromPixels(int w, int h, const std::vector<RGBA>& pixels, int hw = 0, int hh = 0,
                            GLenum internalFormat = GL_RGBA8);
  static Texture Solid(int w, int h, RGBA colour);
  void Upload(const std::vector<RGBA>& pixels);  // same size as made
  void Release();

  GLuint id = 0;
  int width = 0, height = 0, hwWidth = 0, hwHeight = 0;
  GLenum format = GL_RGBA8;
};

// Reads a whole texture as floats, RGBA per texel, row 0 at the bottom.
std::vector<RGBA> ReadTexture(GLuint texture, int w, int h);

// The framebuffer a host renders plugin output into.
class HostTarget {
 public:
  HostTarget(int w, int h, GLenum internalFormat = GL_RGBA8);
  ~HostTarget();
  GLuint fbo = 0, texture = 0;
  int width, height;
  std::vector<RGBA> Read() const { return ReadTexture(texture, width, height); }
  void Clear(RGBA c);
};

// Drives a plugin object in-process: instantiate with a viewport, frames with an input
// texture, host time and beat, deinstantiate. The plugin's GL objects are released by
// Deinstantiate (or the destructor).
class PluginRunner {
 public:
  explicit PluginRunner(std::unique_ptr<CFFGLPlugin> plugin) : plugin_(std::move(plugin)) {}
  ~PluginRunner();

  bool Instantiate(int w, int h);
  void Deinstantiate();
  bool SetParam(const std::string& name, float value);
  // One frame into target with the host time in seconds (sent as milliseconds, as the common
  // host does) and the beat. Restores nothing: the plugin must leave the state as it found it.
  FFResult Frame(const Texture& input, HostTarget& target, double timeSeconds, float barPhase = 0.f);
  FFResult FrameWithoutInput(HostTarget& target);
  CFFGLPlugin* Plugin() { return plugin_.get(); }
  // What the last frame left behind in the GL state a host relies on; empty when clean.
  const std::string& LastStateReport() const { return lastState_; }
  template <class T>
  T* As() {
    return static_cast<T*>(plugin_.get());
  }

 private:
  FFResult Process(ProcessOpenGLStruct& frame, HostTarget& target);
  std::unique_ptr<CFFGLPlugin> plugin_;
  bool instantiated_ = false;
  std::string lastState_;
};

// Default state checks the host relies on; empty when clean, else what leaked.
std::string CheckDefaultState(GLuint hostFbo, const GLint viewport[4]);

}  // namespace fxtest
