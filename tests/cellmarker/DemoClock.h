// The effect's clock follows the host time the tests send (the demo clock) instead of the wall
// clock, so every frame's layout step is known. The switch is read once per process, at its
// first frame; call this before any.
#pragma once

#include <cstdlib>

inline void UseDemoClock() {
#ifdef _WIN32
  _putenv_s("FX_DEMO_CLOCK", "1");
#else
  setenv("FX_DEMO_CLOCK", "1", 1);
#endif
}
