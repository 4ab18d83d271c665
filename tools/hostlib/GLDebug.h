// Collects the messages of the context's debug output (GL_DEBUG_OUTPUT, synchronous, a
// callback), so that every GL error raised inside a plugin call can be attributed to that call.
// glGetError is drained separately (DrainGLErrors) because a context without debug output still
// records errors there.
#pragma once

#include <GL/glew.h>

#include <mutex>
#include <string>
#include <vector>

namespace fxhost {

struct GLDebugMessage {
  GLenum source = 0;
  GLenum type = 0;
  GLuint id = 0;
  GLenum severity = 0;
  std::string text;

  bool IsError() const { return type == GL_DEBUG_TYPE_ERROR; }
  std::string Describe() const;  // "error (api, high) #1282: text"
};

class GLDebugLog {
 public:
  GLDebugLog() = default;
  ~GLDebugLog();
  GLDebugLog(const GLDebugLog&) = delete;
  GLDebugLog& operator=(const GLDebugLog&) = delete;

  // Enables debug output on the current context with this log as the callback. Returns false
  // when the context offers no debug output (neither GL 4.3 nor KHR_debug); glGetError still
  // works then. All message types and severities are kept.
  bool Install();
  // Removes the callback (needs the same context current).
  void Uninstall();
  bool Installed() const { return installed_; }

  // Takes the messages collected since the last Take() or Clear().
  std::vector<GLDebugMessage> Take();
  void Clear();
  // Number of error messages collected since the log was installed (not reset by Take).
  size_t TotalErrors() const;

 private:
  static void GLAPIENTRY Callback(GLenum source, GLenum type, GLuint id, GLenum severity,
                                  GLsizei length, const GLchar* message, const void* user);
  mutable std::mutex mutex_;
  std::vector<GLDebugMessage> messages_;
  size_t totalErrors_ = 0;
  bool installed_ = false;
};

// Drains glGetError (at most 64 codes, in case a broken context never clears).
std::vector<GLenum> DrainGLErrors();
const char* GLErrorName(GLenum error);

}  // namespace fxhost
