/*
 * CPU model of a per-piece debris simulation whose state sits in four 96x1 float textures, each
 * holding one group of four values for every piece. Tex turns a texture readback into RGBA texels
 * and samples them bilinearly with edges clamped. ReadState gathers the four textures into 96
 * Pieces, Step advances one piece by one frame, and WriteState uploads the result. Step also
 * reports, through Decider, how close its nearest comparison came to flipping, since the fields it
 * samples differ slightly from the GPU's filtering.
 */
#include "tests/debris/DebrisModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tests/support/FieldPng.h"

namespace debristest {

// The readback is taken as four floats per texel. Any trailing floats that do not fill a whole
// texel are dropped.
Tex Tex::Read(GLuint texture) {
  Tex t;
  const std::vector<float> f = fxtest::ReadTextureFloats(texture, &t.w, &t.h);
  t.px.resize(f.size() / 4);
  for (size_t i = 0; i < t.px.size(); ++i) t.px[i] = RGBA{f[i * 4], f[i * 4 + 1], f[i * 4 + 2], f[i * 4 + 3]};
  return t;
}

RGBA Tex::Fetch(int x, int y) const {
  // Out-of-range coordinates repeat the nearest edge texel, like clamp-to-edge addressing.
  x = std::min(w - 1, std::max(0, x));
  y = std::min(h - 1, std::max(0, y));
  return px[static_cast<size_t>(y) * w + x];
}

void Tex::Sample(double u, double v, double out[4]) const {
  // Texel centres sit at half-integers. With w=4 and u=0.5, fx=1.5, x0=1 and ax=0.5, so texels 1
  // and 2 blend equally. With u=0, fx=-0.5 and x0=-1, which Fetch clamps to 0, giving texel 0
  // alone.
  const double fx = u * w - 0.5, fy = v * h - 0.5;
  const double x0 = std::floor(fx), y0 = std::floor(fy);
  const double ax = fx - x0, ay = fy - y0;
  const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
  const RGBA c[4] = {Fetch(ix, iy), Fetch(ix + 1, iy), Fetch(ix, iy + 1), Fetch(ix + 1, iy + 1)};
  const double wt[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
  for (int k = 0; k < 4; ++k) out[k] = 0.0;
  for (int n = 0; n < 4; ++n) {
    out[0] += wt[n] * c[n].r;
    out[1] += wt[n] * c[n].g;
    out[2] += wt[n] * c[n].b;
    out[3] += wt[n] * c[n].a;
  }
}

std::vector<Piece> ReadState(const GLuint stageTex[4]) {
  // Exactly 96 pieces are read. Stage s fills s[s][0..3] from the RGBA of texel i.
  std::vector<Piece> p(96);
  for (int s = 0; s < 4; ++s) {
    const std::vector<RGBA> t = fxtest::ReadTexture(stageTex[s], 96, 1);
    for (int i = 0; i < 96; ++i) {
      p[i].s[s][0] = t[i].r;
      p[i].s[s][1] = t[i].g;
      p[i].s[s][2] = t[i].b;
      p[i].s[s][3] = t[i].a;
    }
  }
  return p;
}

// pieces must hold at least 96 entries, and each stage texture must already be allocated as at
// least 96x1.
void WriteState(const GLuint stageTex[4], const std::vector<Piece>& pieces) {
  for (int s = 0; s < 4; ++s) {
    std::vector<float> t(96 * 4);
    for (int i = 0; i < 96; ++i)
      for (int c = 0; c < 4; ++c) t[i * 4 + c] = static_cast<float>(pieces[i].s[s][c]);
    glBindTexture(GL_TEXTURE_2D, stageTex[s]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 96, 1, GL_RGBA, GL_FLOAT, t.data());
  }
  // Unbinds so later GL calls do not touch the last stage texture.
  glBindTexture(GL_TEXTURE_2D, 0);
}

namespace {

// fract(p k) with k = K + c / 100, K whole: p taken apart into its whole part n and the rest f,
// so that fract(n c / 100) comes from whole numbers and only f k is rounded.
float HashFract(float p, float k, uint32_t c) {
  const float n = std::floor(p);
  const float f = p - n;
  // Only n mod 100 matters, because n·K is whole and fract(n·c/100) repeats every 100. For n=237
  // and c=34, 37·34=1258, which leaves 58, so r=0.58. |n| is capped so the cast to uint32 stays in
  // range.
  const uint32_t nc = (static_cast<uint32_t>(std::min(std::fabs(n), 4.0e9f)) % 100u) * c % 100u;
  const float r = static_cast<float>(nc) * 0.01f;
  const float v = (n < 0.f ? -r : r) + f * k;
  return v - std::floor(v);
}

}  // namespace

float H21(float x, float y) {
  float px = HashFract(x, 123.34f, 34u), py = HashFract(y, 456.21f, 21u);
  const float d = px * (px + 45.32f) + py * (py + 45.32f);
  px += d;
  py += d;
  const float r = px * py;
  return r - std::floor(r);
}

namespace {

double Smoothstep(double a, double b, double x) {
  const double t = std::min(1.0, std::max(0.0, (x - a) / (b - a)));
  return t * t * (3 - 2 * t);
}
double Clamp(double x, double lo, double hi) { return std::min(hi, std::max(lo, x)); }
double Fract(double x) { return x - std::floor(x); }

// a < b, remembering how close the call was. Values sampled from the fields (Field) differ
// from the GPU's by its filtering precision; the rest only by rounding.
struct Decider {
  double closest = 1e9;
  // Less scales the gap by 100, so a rounding-only gap of 0.001 counts the same as a field gap of
  // 0.1. closest is therefore measured against each kind's tolerance.
  bool Less(double a, double b) { return Call(a, b, 100.0); }
  bool Field(double a, double b) { return Call(a, b, 1.0); }
  bool Call(double a, double b, double scale) {
    closest = std::min(closest, std::fabs(a - b) * scale);
    return a < b;
  }
};

}  // namespace

// i seeds every hash for this piece. closest must point to writable storage and receives the
// smallest scaled margin of every decision made this call.
Piece Step(int i, const Piece& in, const StepInputs& s, double* closest) {
  Decider d;
  const fx::DebrisMaterial& m = s.m;
  Piece o = in;
  double px = in.s[0][0], py = in.s[0][1], vx = in.s[0][2], vy = in.s[0][3];
  double life = in.s[1][0], grav = in.s[1][1], ang = in.s[1][2], spin = in.s[1][3];
  // spawned starts at 0 each step, so it reads 1 only on the frame a piece is born.
  double size = in.s[2][0], phase = in.s[2][1], spawned = 0.0, lifeScale = in.s[2][3];
  double z = in.s[3][0], zv = in.s[3][1], tilt = in.s[3][2], tiltv = in.s[3][3];
  const double dt = s.dt, aspect = s.aspect;
  const double sizeMid = 0.5 * (m.mSizeMin + m.mSizeMax);
  const float fi = static_cast<float>(i);
  const float seed = s.seed;
  // Returns only the field's blue channel, which the edge and gradient tests use.
  auto wide = [&](double u, double v) {
    double c[4];
    s.field.Sample(u, v, c);
    return c[2];
  };

  if (life > 0.0) {
    // Drag time scales with relative size, clamped to 0.35 to 2.8. Velocity relaxes exactly toward
    // the terminal fall speed gvy=-grav·tau; when dt equals tau, k≈0.368.
    const double tau = m.mTau * Clamp(size / std::max(sizeMid, 1e-4), 0.35, 2.8);
    const double k = std::exp(-dt / std::max(tau, 1e-4));
    const double gvy = -grav * tau;
    const double ovx = vx, ovy = vy;
    vx = ovx * k;
    vy = gvy + (ovy - gvy) * k;
    // Position uses the exact integral of that decaying velocity, so the result does not depend on
    // how dt is split.
    px += ovx * tau * (1 - k);
    py += gvy * dt + (ovy - gvy) * tau * (1 - k);
    const double turb = m.mTurb * std::sqrt(dt) * 4.0;
    // Noise grows with sqrt(dt), like a random walk. x is divided by aspect to keep it isotropic
    // on screen.
    vx += (H21(fi, seed) - 0.5) * turb / aspect;
    vy += (H21(seed, fi + 5.f) - 0.5) * turb;

    const double age = (1 - life) * m.mLife;
    // Collision is skipped for the first 0.08 of age and for pieces far from the z=0 plane.
    if (m.mCollide > 0 && d.Less(0.08, age) && d.Less(std::fabs(z), 0.28)) {
      double F[4];
      s.field.Sample(px, py, F);
      if (d.Field(0.5, F[0])) {
        // The gradient is a central difference over ±0.004, and the normal points down it.
        double gx = (wide(px + 0.004, py) - wide(px - 0.004, py)) / aspect;
        double gy = wide(px, py + 0.004) - wide(px, py - 0.004);
        const double gl = std::hypot(gx, gy);
        if (gl > 1e-6) {
          const double nx = -gx / gl, ny = -gy / gl;
          double ph[4];
          s.phys.Sample(px, py, ph);
          // Bounce happens in aspect-corrected space and relative to the moving surface velocity
          // taken from phys.
          const double bx = 1.6 * ph[0] * aspect, by = 1.6 * ph[1];
          double rx = vx * aspect - bx, ry = vy - by;
          const double vn = rx * nx + ry * ny;
          // Only motion into the surface (vn<0) is reflected and damped. Motion away from it is
          // left alone.
          if (d.Field(vn, 0.0)) {
            const double tx = rx - vn * nx, ty = ry - vn * ny;
            const double r = m.mRest * m.mCollide, fr = m.mFric * m.mCollide;
            rx = -r * vn * nx + tx * (1 - fr);
            ry = -r * vn * ny + ty * (1 - fr);
            spin += (tx * ny - ty * nx) * 40.0 * fr;
            tiltv += std::fabs(vn) * 6.0 * fr;
            vx = (bx + rx) / aspect;
            vy = by + ry;
          }
          // Every piece inside the field is nudged along the normal, more where F[1] exceeds 0.5,
          // even when it is not reflected.
          const double push = (std::max((F[1] - 0.5) * 0.03, 0.0) + 0.004) * m.mCollide;
          px += nx * push / aspect;
          py += ny * push;
        }
      }
    }

    if (s.floor > 0.5 && m.mCollide > 0 && d.Less(0.05, grav)) {
      // The floor height grows with size: size 0.04 gives fy=0.05.
      const double fy = 0.03 + size * 0.5;
      if (d.Less(py, fy)) {
        py = fy;
        if (vy < 0) {
          vy = -vy * m.mRest;
          // Rebounds slower than 0.06 stop dead so pieces settle instead of jittering.
          if (d.Less(vy, 0.06)) vy = 0;
          vx *= 1 - 0.7 * m.mFric;
          spin *= 0.4;
          tiltv *= 0.3;
        }
        vx *= std::exp(-6 * dt * m.mFric);
        // Tilt eases a quarter of the way toward the nearest multiple of pi, so resting pieces lie
        // flat.
        tilt += (std::round(tilt / 3.14159) * 3.14159 - tilt) * 0.25;
      }
    }

    // Side walls sit at x=0 and x=1 and only turn back motion that heads outward.
    if (m.mCollide > 0) {
      if (d.Less(px, 0.0) && vx < 0) {
        px = 0;
        vx = -vx * m.mRest;
      }
      if (d.Less(1.0, px) && vx > 0) {
        px = 1;
        vx = -vx * m.mRest;
      }
    }

    zv *= k;
    z = Clamp(z + zv * dt, -1.1, 3.0);
    ang += spin * dt;
    spin *= std::exp(-dt / 1.5);
    tilt += tiltv * dt;
    tiltv *= std::exp(-dt / 2.0);
    // A lifeScale of 0.1 or less falls back to 1.
    life -= dt / (m.mLife * (lifeScale > 0.1 ? lifeScale : 1.0));
    // Pieces leaving the margins die. The top margin of 1.35 is larger, leaving more room for
    // upward launches.
    if (d.Less(px, -0.2) || d.Less(1.2, px) || d.Less(py, -0.2) || d.Less(1.35, py)) life = 0;
  } else if (H21(fi, seed) < std::min(static_cast<float>(s.amount * 0.6 * m.mSpawn), 0.95f)) {
    // Up to 24 hashed candidate points are tried, and the first one that passes every test is
    // used.
    for (int c = 0; c < 24; ++c) {
      const float fc = static_cast<float>(c);
      const double ptx = H21(1.37f * fi + fc, 1.1f * seed);
      const double pty = H21(2.11f * fc + fi, 1.7f * seed + 3.f);
      double ph[4];
      s.phys.Sample(ptx, pty, ph);
      const double bvx = 1.6 * ph[0], bvy = 1.6 * ph[1];
      const double spd = std::hypot(bvx * aspect, bvy);
      // edge is 1 where wide is 0.5 and 0 where wide is 0 or 1. Points below 0.35 are away from
      // the boundary.
      const double edge = 1 - 2 * std::fabs(wide(ptx, pty) - 0.5);
      if (d.Field(edge, 0.35)) continue;
      double mo[4];
      s.motion.Sample(ptx, pty, mo);
      if (s.useMotion && d.Field(mo[0], 0.3)) continue;
      double f[4];
      s.fx.Sample(ptx, pty, f);
      if (d.Field(f[3], 0.6)) continue;
      const double gx = wide(ptx + 0.004, pty) - wide(ptx - 0.004, pty);
      const double gy = wide(ptx, pty + 0.004) - wide(ptx, pty - 0.004);
      const double gl = std::hypot(gx, gy);
      const double nx = gl > 1e-5 ? -gx / gl : 0.0, ny = gl > 1e-5 ? -gy / gl : 0.0;
      // Slow points are rejected unless they drip: mDrip>0 and a normal pointing mostly downward
      // (ny<-0.55). About a quarter of the drip cases are then kept.
      const bool slow = d.Field(spd, 0.15);
      const bool drip = m.mDrip > 0 && d.Field(ny, -0.55) && slow;
      if (slow && !drip) continue;
      if (drip && H21(fi + 3.f, 2.3f * seed) > 0.25f) continue;

      const double hx = H21(fi, seed + 7.f), hy = H21(fi + 9.f, seed), hz = H21(seed, 3.f * fi),
                   hw = H21(0.7f * seed, fi + 11.f);
      // strong rises from 0 at speed 0.15 to 1 at speed 1.2.
      const double strong = Smoothstep(0.15, 1.2, spd);
      px = ptx;
      py = pty;
      z = 0;
      life = 1;
      ang = 0;
      tilt = 0;
      spawned = 1;
      phase = 97 * hx;
      // lifeScale falls in [0.6, 1.4).
      lifeScale = 0.6 + 0.8 * Fract(7.31 * hx + hw);
      const double ix = bvx * m.mInherit * s.inertia, iy = bvy * m.mInherit * s.inertia;
      if (drip) {
        vx = 0;
        vy = -0.05;
        zv = 0;
      } else {
        const double pop = m.mPop * (0.6 + 0.8 * hz) * (0.5 + strong) * s.inertia;
        vx = ix + nx * pop / aspect + (hx - 0.5) * 0.14 / aspect * (0.5 + strong);
        vy = iy + ny * pop + (hy - 0.5) * 0.14 * (0.5 + strong);
        zv = (hw - 0.5) * 2 * (1.8 * m.mPop + 0.15) * (0.4 + strong) * s.inertia;
      }
      // A gravity setting in [0, 0.5) is replaced by a faint 0.02 to 0.14. Otherwise it is
      // jittered by ±20%.
      grav = (m.mG >= 0 && m.mG < 0.5) ? 0.02 + 0.12 * hx : m.mG * (0.8 + 0.4 * hx);
      spin = (hy - 0.5) * 2 * m.mSpin * (0.5 + strong);
      tiltv = (hz - 0.5) * 2 * (1.2 * m.mSpin + 0.4) * (0.4 + strong);
      const double target = m.mSizeBy >= 0 ? m.mSizeMax : m.mSizeMin;
      const double w = strong * std::fabs(m.mSizeBy);
      // Size moves toward max or min by the sign of mSizeBy, weighted by strong. It is then
      // jittered by a factor between exp(-0.95) and exp(0.95) and clamped.
      size = (sizeMid + (target - sizeMid) * w) * (0.65 + 0.7 * hz);
      size *= std::exp((hw - 0.5) * 1.9);
      size = Clamp(size, 0.4 * m.mSizeMin, 2.0 * m.mSizeMax);
      const double massK = Clamp(size / std::max(sizeMid, 1e-4), 0.4, 2.5);
      if (!drip) {
        const double keep = 0.7 + 0.6 * Fract(5.3 * hy);
        // Heavier pieces keep less of the launch impulse (divided by sqrt(massK)). The inherited
        // part is scaled by 0.7 to 1.3.
        vx = (vx - ix) / std::sqrt(massK) + ix * keep;
        vy = (vy - iy) / std::sqrt(massK) + iy * keep;
      }
      break;
    }
  }

  // Values are repacked in the same stage layout they were read from, with life floored at 0.
  const double out[4][4] = {{px, py, vx, vy},
                            {std::max(life, 0.0), grav, ang, spin},
                            {size, phase, spawned, lifeScale},
                            {z, zv, tilt, tiltv}};
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) o.s[a][b] = out[a][b];
  *closest = d.closest;
  return o;
}

}  // namespace debristest
