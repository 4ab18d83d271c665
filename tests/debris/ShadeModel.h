// A CPU model of the debris composite for one piece over a picture of one colour, worked out
// in double precision from the description of the drawing (shape, light, glow, layering), not
// from the shaders: an independent check of what the composite draws at a pixel.
#pragma once

#include "debris/DebrisMaterials.h"

namespace debristest {

struct Colour {
  double r = 0, g = 0, b = 0, a = 0;
};

// One piece as the state textures hold it.
struct ShadePiece {
  int index = 0;
  double x = 0.5, y = 0.5, vx = 0, vy = 0;  // uv, uv per second
  double life = 1, angle = 0;
  double size = 0.05, phase = 0;
  double z = 0, tilt = 0;
};

struct ShadeScene {
  fx::DebrisMaterial m{};
  double aspect = 1, lastDt = 1.0 / 60.0, ptime = 0;
  Colour picture;  // the effect picture, premultiplied, the same everywhere
  Colour tile;     // the piece's tile, premultiplied, the same everywhere
};

struct ShadeResult {
  Colour out;             // the composite's output at the pixel
  double coverage = 0;    // the piece's coverage there (0 where it adds nothing)
  bool closeCall = false;  // a hard decision (an edge, a blink) lies too close to call
};

// The output at uv (0..1 over the output).
ShadeResult ShadeAt(const ShadePiece& p, const ShadeScene& s, double u, double v);

}  // namespace debristest
