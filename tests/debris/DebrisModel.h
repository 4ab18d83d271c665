// A CPU model of one debris simulation step, in double precision, fed the textures the GPU read
// (read back as floats) so that its result can be set against the GPU's stage textures. The
// hash is evaluated in single precision with the GPU's steps: its result depends on float
// rounding, and it is meant to be reproducible, not exact.
#pragma once

#include <vector>

#include "debris/DebrisMaterials.h"
#include "tests/support/GLTest.h"

namespace debristest {

using fxtest::RGBA;

// A texture read back as floats, sampled as GL does with linear filtering and clamped edges.
struct Tex {
  int w = 0, h = 0;
  std::vector<RGBA> px;
  static Tex Read(GLuint texture);
  RGBA Fetch(int x, int y) const;
  // Bilinear sample at uv; components in double.
  void Sample(double u, double v, double out[4]) const;
};

// One piece: the four stage texels.
struct Piece {
  double s[4][4] = {};
  double& x() { return s[0][0]; }
  double& y() { return s[0][1]; }
  double& vx() { return s[0][2]; }
  double& vy() { return s[0][3]; }
  double& life() { return s[1][0]; }
  double& spawned() { return s[2][2]; }
};

// The full state of the 96 pieces, as four 96 x 1 textures.
std::vector<Piece> ReadState(const GLuint stageTex[4]);
// Writes pieces into four 96 x 1 RGBA32F textures.
void WriteState(const GLuint stageTex[4], const std::vector<Piece>& pieces);

struct StepInputs {
  Tex fx, phys, field, motion;
  bool useMotion = true;
  double dt = 1.0 / 60.0, amount = 1.0, inertia = 1.0, aspect = 1.0;
  float seed = 1.f;
  fx::DebrisMaterial m{};  // mCollide already scaled by Collide
  double floor = 1.0;      // Ground
};

// The debris hash h21, step by step as the shaders compute it.
float H21(float x, float y);

// One step of piece i. `closest` receives the smallest distance of any decision taken to its
// threshold, those on plain arithmetic weighted 100 times (a decision that close may fall either
// way between the GPU and this model).
Piece Step(int i, const Piece& in, const StepInputs& s, double* closest);

}  // namespace debristest
