// GLEW, initialised once per process on the first context that asks (the context classes call it).
#pragma once

#include <string>

namespace fxhost {

// Needs a current context. Leaves no GL error behind.
bool LoadGLEntryPoints(std::string* error);

}  // namespace fxhost
