// The host's OpenGL context, picked by platform: a headless EGL context on Linux, a WGL context
// on a hidden window on Windows. Both classes have the same shape:
//   Create(major, minor, debug, &error)  core-profile context, made current, GL entry points loaded
//   MakeCurrent(), ReleaseCurrent(), Destroy(), Valid(), Handle()
//   LoadGL(&error)                       GLEW, once per process
//   CurrentHandle()                      the context current on this thread, or null
#pragma once

#if defined(_WIN32)
#include "tools/hostlib/WglContext.h"
namespace fxhost {
using HostGLContext = WglContext;
}
#else
#include "tools/hostlib/EglContext.h"
namespace fxhost {
using HostGLContext = EglContext;
}
#endif
