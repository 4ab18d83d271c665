/*
 * Implements the platform services with one branch per system: Windows, macOS, and otherwise EGL
 * or GLX with POSIX clocks. CurrentGLContext returns the context as an opaque pointer, HasEnv
 * tests only whether a variable exists, and the two clocks give wall-clock and monotonic
 * nanoseconds.
 */
#include "host/Platform.h"

#include <chrono>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <OpenGL/OpenGL.h>
#else
#include <EGL/egl.h>
#include <GL/glx.h>
#include <time.h>
#endif

namespace fxplatform {

void* CurrentGLContext() {
#if defined(_WIN32)
  return reinterpret_cast<void*>(wglGetCurrentContext());
#elif defined(__APPLE__)
  return reinterpret_cast<void*>(CGLGetCurrentContext());
#else
  // Hosts on Linux use either EGL or GLX; whichever has a current context names it.
  if (void* ctx = reinterpret_cast<void*>(eglGetCurrentContext())) return ctx;
  // GLX is asked only when EGL reports no current context; null from both means no context is
  // current.
  return reinterpret_cast<void*>(glXGetCurrentContext());
#endif
}

bool HasEnv(const char* name) {
#if defined(_WIN32)
  // Only a zero return together with ERROR_ENVVAR_NOT_FOUND counts as absent; the error is cleared
  // first so that a code left by an earlier call cannot decide the answer.
  SetLastError(0);
  return GetEnvironmentVariableA(name, nullptr, 0) > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
#else
  return std::getenv(name) != nullptr;
#endif
}

int64_t WallClockNanos() {
#if defined(_WIN32)
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  // 100 ns ticks since 1601 to ns since 1970.
  return static_cast<int64_t>((t.QuadPart - 116444736000000000ULL) * 100ULL);
#elif defined(CLOCK_REALTIME)
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // The seconds are widened to 64 bits before scaling, so the product cannot overflow a 32-bit
  // time_t.
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
#else
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
#endif
}

int64_t MonotonicNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace fxplatform
