// The few operating-system services the plugin needs, behind one portable interface.
#pragma once

#include <cstdint>
#include <string>

namespace fxplatform {

// The GL rendering context current on this thread (WGL, CGL, EGL or GLX), or null.
void* CurrentGLContext();

// True when the environment variable exists, whatever its value ("" and "0" included).
bool HasEnv(const char* name);

// Wall clock, nanoseconds since the epoch (the precise system time where available).
int64_t WallClockNanos();
// Monotonic clock, nanoseconds from an arbitrary start.
int64_t MonotonicNanos();

}  // namespace fxplatform
