// An OpenGL core context on Windows for the command-line host: a hidden window (never shown)
// gives the device context that WGL needs; wglCreateContextAttribsARB, fetched through a
// short-lived legacy context, makes the core-profile context. Same shape as EglContext (see
// GLContext.h).
#pragma once

#include <string>

namespace fxhost {

class WglContext {
 public:
  WglContext() = default;
  ~WglContext();
  WglContext(const WglContext&) = delete;
  WglContext& operator=(const WglContext&) = delete;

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
  // The WGL context current on this thread, or null.
  static void* CurrentHandle();

 private:
  void* window_ = nullptr;   // HWND
  void* dc_ = nullptr;       // HDC of the window
  void* context_ = nullptr;  // HGLRC
};

}  // namespace fxhost
