#include "tools/hostlib/GLLoader.h"

#include <GL/glew.h>

#include <atomic>
#include <mutex>

namespace fxhost {

bool LoadGLEntryPoints(std::string* error) {
  // Hosts and tests make contexts on several threads: one thread loads while the others wait,
  // and a failed load may be tried again with another context.
  static std::atomic<bool> loaded{false};
  static std::mutex mutex;
  if (loaded.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(mutex);
  if (loaded.load(std::memory_order_relaxed)) return true;
  glewExperimental = GL_TRUE;
  const GLenum r = glewInit();
  // Under EGL without an X display, GLEW's GLX build reports "no GLX display" (4) after it has
  // already loaded the core entry points; that is success when they are really there.
  if (r != GLEW_OK && !(r == 4 && glCreateShader != nullptr && glGenFramebuffers != nullptr)) {
    if (error) *error = std::string("glewInit failed: ") + reinterpret_cast<const char*>(glewGetErrorString(r));
    return false;
  }
  // A core context answers GLEW's extension-string query with GL_INVALID_ENUM.
  while (glGetError() != GL_NO_ERROR) {
  }
  loaded.store(true, std::memory_order_release);
  return true;
}

}  // namespace fxhost
