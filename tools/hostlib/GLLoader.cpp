#include "tools/hostlib/GLLoader.h"

#include <GL/glew.h>

namespace fxhost {

bool LoadGLEntryPoints(std::string* error) {
  static bool loaded = false;
  if (loaded) return true;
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
  loaded = true;
  return true;
}

}  // namespace fxhost
