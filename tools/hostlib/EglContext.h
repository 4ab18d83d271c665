// A headless OpenGL core context for the command-line host and the tests (Linux; see
// GLContext.h for the Windows counterpart).
#pragma once

#include <string>

namespace fxhost {

class EglContext {
 public:
  EglContext() = default;
  ~EglContext();
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  // Makes a core-profile context of at least the given version and makes it current.
  // With debug on, the context is a debug context (see GLDebug.h for its message log).
  bool Create(int major = 4, int minor = 1, bool debug = true, std::string* error = nullptr);
  bool MakeCurrent();
  static void ReleaseCurrent();
  void Destroy();
  bool Valid() const { return context_ != nullptr; }
  void* Handle() const { return context_; }

  // Loads the GL entry points (GLEW) once per process; needs a current context.
  static bool LoadGL(std::string* error = nullptr);
  // The EGL context current on this thread, or null.
  static void* CurrentHandle();

 private:
  void* display_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace fxhost
