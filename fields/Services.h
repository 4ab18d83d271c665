// Sizing and timing rules of the echo history, the pre-pass and the state passes, kept apart
// from the GL work so that tests can check them at any output size.
#pragma once

namespace fx {

// Largest echo frame and state texture: 1920 x 1080 pixels.
constexpr double kServicePixelCap = 2073600.0;

// Echo frames and state texture: the host size times scale (single-precision products,
// rounded, each side at least 8), scaled down to at most 1920 x 1080 pixels.
void CappedSizeFor(int hostW, int hostH, float scale, int* w, int* h);

// Pre target from the render size (rw, rh) and the render height before rounding and the
// 16-line floor: never below 720 lines on taller renders, never below the render size on
// renders of 720 lines or fewer, within max(4096, budget) pixels. A fixed width above 0
// replaces the result with (fixedW, fixedH).
void PreSizeFor(int rw, int rh, float unclampedRH, float scale, double budget, int fixedW, int fixedH,
                int* w, int* h);

// An echo capture writes every slot: no capture yet, time going backwards, a jump of more
// than 1.5 s, or a set just made.
bool EchoFullRefill(double lastCapture, double now, bool justMade);

// Ring slot shown as echo i (0 newest) with `next` the slot of the next capture; indices past
// the oldest repeat the oldest.
int EchoSlotFor(int next, int i, int count);

// The state clock: true when the state is kept (a last time exists and 0 <= now - last <= 1 s),
// with the step now - last limited to 1/240 .. 1/15 s; otherwise false and a step of 1/60 s.
// The last time becomes now either way.
bool StateClock(double* last, double now, float* step);

}  // namespace fx
