/*
 * Works out the composite's output at one uv for a single piece over a picture of one colour. The
 * piece is first projected by its depth about the picture centre, then the floor shadow is added,
 * and the shape is evaluated only inside a bounding radius `ext`. Inside that radius the pixel
 * goes into piece-local coordinates (flutter, motion squash, quantising, rotation, tilt), and the
 * branch for `mShape` gives coverage `mm`, rim thickness and colour. Non-emissive shapes are then
 * lit and faded. The result goes into the front or back layer by z, with emissive parts moved into
 * a glow. `closeCall` flags pixels where a hard threshold is within rounding distance, so a test
 * can skip them.
 */
#include "tests/debris/ShadeModel.h"

#include <algorithm>
#include <cmath>

#include "tests/debris/DebrisModel.h"

namespace debristest {
namespace {

struct V2 {
  double x = 0, y = 0;
};
struct V3 {
  double x = 0, y = 0, z = 0;
};

V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, double k) { return {a.x * k, a.y * k}; }
double Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
double Len(V2 a) { return std::sqrt(Dot(a, a)); }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Mix(V3 a, V3 b, double t) { return a * (1 - t) + b * t; }
V3 Min1(V3 a) { return {std::min(a.x, 1.0), std::min(a.y, 1.0), std::min(a.z, 1.0)}; }
V3 White(double k) { return {k, k, k}; }

double Clamp(double x, double lo, double hi) { return std::min(hi, std::max(lo, x)); }
double Smoothstep(double a, double b, double x) {
  const double t = Clamp((x - a) / (b - a), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}
double Fract(double x) { return x - std::floor(x); }
double Mix(double a, double b, double t) { return a * (1 - t) + b * t; }
// Near the origin the angle is taken as 0, so a pixel at the piece's centre gives one value
// whatever the signs of tiny components; atan2 of signed zeros can return ±π.
double Satan(double y, double x) { return std::fabs(x) + std::fabs(y) < 1e-20 ? 0.0 : std::atan2(y, x); }

V3 Rgb(const Colour& c) { return {c.r, c.g, c.b}; }
// Straight colour of a premultiplied one, or d where it is (almost) transparent.
V3 Unpm(const Colour& c, V3 d) { return c.a > 1e-3 ? Rgb(c) * (1.0 / c.a) : d; }

const V3 kKeyLight{-0.4472, 0.6202, 0.6202};

// reflect(-L, n).z: -L - 2 dot(n, -L) n.
double ReflectZ(V3 n) { return -kKeyLight.z + 2 * Dot(n, kKeyLight) * n.z; }

}  // namespace

ShadeResult ShadeAt(const ShadePiece& p, const ShadeScene& s, double u, double v) {
  ShadeResult res;
  const fx::DebrisMaterial& m = s.m;
  const int shape = m.mShape;
  const double aspect = s.aspect;
  const V2 P{u * aspect, v};
  const V2 Cs{aspect / 2, 0.5};
  const Colour& f = s.picture;

  // Nothing of the piece: the picture, made a valid premultiplied colour. A single piece lies
  // behind or in front of it; the accumulators start empty.
  Colour front, back;
  V3 frontGlow, backGlow;
  double shadow = 0;

  // A negative z brings the piece closer and scales it about the picture centre Cs. For example, z
  // = 0 gives 1 and z = -1 gives 2. The 0.35 floor caps the scale at about 5.7 once z ≤ -1.65.
  const double persp = 2.0 / std::max(2.0 + p.z, 0.35);
  const V2 cp = Cs + (V2{p.x * aspect, p.y} - Cs) * persp;
  const V2 vP = V2{p.vx * aspect, p.vy} * persp;
  const double spd = Len(vP);
  const double sz0 = p.size * persp;
  // This is the radius beyond which the piece adds nothing, with room for stretch, growth, flutter
  // amplitude and one frame of blur travel. For a still piece with no stretch, expand or flutter
  // it is 1.7 × sz0, so 0.085 for size 0.05.
  const double ext = sz0 * (1 + 8 * m.mStretch * spd) * (1 + m.mExpand) * 1.7 + 0.2 * m.mFlutA + 1.5 * spd * s.lastDt;
  const V2 dp0 = P - cp;

  // Floor contact shadow.
  const double hgt = p.y - 0.03;
  // The shadow only appears for a live piece whose height above 0.03 is under 0.2, on the bottom
  // 8% of the output. It is an ellipse squashed fivefold vertically, peaks at 0.5 and fades as
  // exp(-12 × height).
  if (hgt < 0.2 && v < 0.08 && p.life >= 0.001) {
    const V2 sp{P.x - cp.x, 5 * (P.y - 0.03)};
    shadow = std::max(shadow, 0.5 * std::exp(-Dot(sp, sp) / std::max(2 * sz0 * sz0, 1e-6)) *
                                  std::exp(-12 * std::max(hgt, 0.0)));
  }

  if (std::fabs(Len(dp0) - ext) < 1e-4 * ext) res.closeCall = true;
  double cov = 0;
  if (Len(dp0) <= ext && p.life > 0) {
    const double life = p.life, ph = p.phase;
    const double age = (1 - life) * m.mLife;
    // This ramps from 0 at life 0.5 to 1 at life 0. For example, life 0.25 gives endB 0.5, which
    // grows the piece by 17.5% and drives the end-of-life blob and fade below.
    const double endB = 1 - Smoothstep(0, 0.5, life);
    const double sz = sz0 * (1 + m.mExpand * (1 - life)) * (1 + 0.35 * endB);
    V2 dp = dp0 - V2{m.mFlutA / std::max(m.mFlutW, 1e-3f) * std::sin(m.mFlutW * age + ph), 0} * persp;
    const double blurLen = 0.5 * spd * s.lastDt / std::max(sz, 1e-4);
    // The component of dp along the motion is shrunk by 1/(1+blurLen), so the shape stretches
    // along its path; blurLen 1 doubles its length. Shapes 3 and 6 stretch along the velocity
    // themselves.
    if (shape != 3 && shape != 6 && spd > 1e-4) {
      const V2 e = vP * (1 / spd);
      dp = dp - e * (Dot(dp, e) * (1 - 1 / (1 + blurLen)));
    }
    // The whole piece snaps to the grid cell (side at least 0.004) holding its centre. A centre
    // lying on a cell boundary can land in either cell, so it counts as a close call.
    if (m.mQuant > 0.5) {
      const double q = std::max(sz, 0.004);
      const V2 cell{std::floor(cp.x / q), std::floor(cp.y / q)};
      for (double c : {cp.x / q, cp.y / q})
        if (std::fabs(c - std::round(c)) < 1e-4) res.closeCall = true;
      dp = P - (cell + V2{0.5, 0.5}) * q;
    }
    double ang = p.angle, tl = p.tilt;
    if (m.mFlutW > 0) {
      ang += 0.7 * std::sin(m.mFlutW * age + 1.3 * ph);
      tl += 0.9 * std::sin(0.7 * m.mFlutW * age + ph);
    }
    const double ct = std::cos(tl);
    // Tilt narrows the piece's x extent by |cos tilt|. The floor keeps an edge-on piece from
    // vanishing: 0.38 for shape 2, 0.2 for the others.
    const double fore = std::max(std::fabs(ct), shape == 2 ? 0.38 : 0.2);
    const double ca = std::cos(ang), sa = std::sin(ang);
    const V2 l = V2{ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y} * (1 / sz);
    const V2 lf{l.x / fore, l.y};

    V3 n{ca * std::sin(tl), sa * std::sin(tl), ct};
    n = n * (1 / std::sqrt(Dot(n, n)));
    // The absolute value lights both faces alike; backside then dims the face turned away to 62%.
    const double dif = std::fabs(Dot(n, kKeyLight));
    const double backside = ct < 0 ? 0.62 : 1.0;
    // The room light: the picture around the pixel (here the same colour everywhere).
    const V3 env = Unpm(f, V3{}) * std::min(f.a + 0.15, 1.0);
    const Colour& tile = s.tile;  // any tile sample

    double mm = 0, thick = 0, emissive = 0;
    Colour pc;
    const double r = Len(lf);
    bool hidden = false;
    if (shape == 0) {
      const double th = Satan(lf.y, lf.x);
      // This outline has a wobbling radius of 0.72 ± 0.22 that varies with angle and phase.
      const double rr = 0.72 + 0.14 * std::sin(3 * th + ph) + 0.08 * std::sin(5 * th + 1.7 * ph);
      mm = 1 - Smoothstep(rr - 0.06, rr, r);
      thick = 0.35 * Smoothstep(rr - 0.12 - 0.25 * (1 - fore), rr - 0.04, r);
      pc = tile;
    } else if (shape == 1) {
      // Phase picks a polygon of 3, 4 or 5 sides. rp is the distance from the centre to the edge
      // of a regular polygon of circumradius 1 at angle th, and the shape is scaled to 0.82 of
      // that.
      const double nn = 3 + std::floor(3 * Fract(0.37 * ph));
      const double th = Satan(lf.y, lf.x) + ph;
      const double period = 6.28318 / nn;
      const double rp = std::cos(3.14159 / nn) / std::cos(th - period * std::floor(th / period) - 3.14159 / nn);
      mm = 1 - Smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
      thick = Smoothstep(0.82 * rp - 0.1 - 0.35 * (1 - fore), 0.82 * rp - 0.02, r);
      pc = tile;
      pc.r += 0.3 * thick * pc.a;
      pc.g += 0.3 * thick * pc.a;
      pc.b += 0.3 * thick * pc.a;
    } else if (shape == 2) {
      // The leaf's half-width is 0.42 at its middle and closes to 0 at the tips |lf.y| = 1.
      const double w = 0.42 * std::pow(std::max(1 - lf.y * lf.y, 0.0), 0.7);
      if (std::fabs(std::fabs(lf.y) - 1) < 1e-3) res.closeCall = true;
      mm = std::fabs(lf.y) <= 1 ? 1 - Smoothstep(w - 0.05, w, std::fabs(lf.x)) : 0;
      thick = 0.25 * Smoothstep(w - 0.1, w - 0.02, std::fabs(lf.x));
      pc = tile;
      const double shade = 0.85 + 0.3 * Smoothstep(-0.4, 0.4, lf.x);
      const double rib = std::exp(-90 * lf.x * lf.x) * pc.a;
      pc.r = pc.r * shade + 0.12 * rib;
      pc.g = pc.g * shade + 0.14 * rib;
      pc.b = pc.b * shade + 0.05 * rib;
    } else if (shape == 3) {
      // The drop lies along the motion, pointing down when still. Its length grows by the stretch
      // factor, and it is shaded as a sphere with a Fresnel blend toward the room light and a
      // sharp highlight.
      const V2 e = spd > 1e-4 ? vP * (1 / spd) : V2{0, -1};
      V2 q = V2{Dot(dp, e), e.x * dp.y - e.y * dp.x} * (1 / sz);
      q.x /= 1 + 8 * m.mStretch * spd + blurLen;
      mm = 1 - Smoothstep(0.85, 1, Len(q));
      const V3 body = Unpm(tile, White(0.6));
      const V3 nd{0.9 * q.x, 0.9 * q.y, std::sqrt(std::max(1 - 0.81 * Dot(q, q), 0.0))};
      const double fr = std::pow(1 - nd.z, 3);
      const V3 col = Mix(body * 1.05 + White(0.08), env + body * 0.6 + White(0.25), fr) +
                     White(1.6 * std::pow(std::max(ReflectZ(nd), 0.0), 50));
      pc = {col.x, col.y, col.z, 0.85 + 0.15 * fr};
    } else if (shape == 4) {
      // Three Gaussian blobs, two of them circling the centre as the piece ages; they glow in
      // proportion to mAdditive.
      const double rot = age * (0.6 + 0.4 * Fract(ph));
      const V2 o1 = V2{std::cos(ph + rot), std::sin(ph + rot)} * 0.45;
      const V2 o2 = V2{std::cos(1.7 * ph - rot), std::sin(1.7 * ph - rot)} * 0.4;
      const V2 d1 = l - o1, d2 = l - o2;
      mm = 0.32 * (std::exp(-2.2 * Dot(l, l)) + 0.7 * std::exp(-3 * Dot(d1, d1)) + 0.6 * std::exp(-3.5 * Dot(d2, d2)));
      const V3 c = Unpm(tile, White(0.5));
      pc = {c.x, c.y, c.z, 1};
      emissive = m.mAdditive;
    } else if (shape == 5) {
      // A core plus a cross flare, with its brightness flickering at 14 to 24 rad/s over ptime,
      // blended in by mTwinkle.
      const double tw = 0.55 + 0.45 * std::sin(s.ptime * (14 + 10 * Fract(ph)) + 5 * ph);
      mm = (std::exp(-14 * Dot(l, l)) + 0.5 * (std::exp(-22 * std::fabs(l.x)) * std::exp(-1.5 * l.y * l.y) +
                                             std::exp(-22 * std::fabs(l.y)) * std::exp(-1.5 * l.x * l.x))) *
           Mix(1, tw, m.mTwinkle);
      const V3 c = Mix(Unpm(tile, White(1)), White(1), 0.35) * 1.6;
      pc = {c.x, c.y, c.z, 1};
      emissive = 1;
    } else if (shape == 6) {
      const V2 e = spd > 1e-4 ? vP * (1 / spd) : V2{0, 1};
      const V2 q = V2{Dot(dp, e), e.x * dp.y - e.y * dp.x} * (1 / sz);
      const double len = 1 + 14 * m.mStretch * spd + blurLen;
      // The streak's head is at q.x = 0.3 × len and its tail fades out toward -len. Its colour
      // cools from hot toward orange as age reaches mLife.
      const double along = Clamp(q.x / len, -1, 0.3);
      mm = std::exp(-6 * q.y * q.y) * Smoothstep(-1, -0.2, along) * (1 - Smoothstep(0, 0.3, q.x / len)) *
           Mix(1, 0.7 + 0.3 * std::sin(30 * s.ptime + 7 * ph), m.mTwinkle);
      const double cool = Smoothstep(0, 1, age / std::max(m.mLife, 1e-3f));
      const V3 hot = Mix(Unpm(tile, V3{1, 0.7, 0.3}), V3{1, 0.95, 0.8}, 0.4) * 1.8;
      const V3 c = Mix(hot, V3{1, 0.35, 0.08}, 0.6 * cool);
      pc = {c.x, c.y, c.z, 1};
      emissive = 1;
    } else if (shape == 7) {
      const V3 c = Unpm(tile, White(0.7)) * (0.8 + 0.4 * H21(static_cast<float>(p.index), 3.f));
      mm = 1 - Smoothstep(0.7, 1, Len(l));
      pc = {c.x, c.y, c.z, 1};
    } else {
      // The square blinks: each 1/15 s the hash by piece and time step hides it when below 0.18.
      // It is solid to 0.7 half-side, with a rim from 0.55.
      const double h = H21(static_cast<float>(p.index), static_cast<float>(std::floor(15 * s.ptime)));
      if (std::fabs(h - 0.18) < 1e-4) res.closeCall = true;
      hidden = h < 0.18;
      const V2 lq = dp * (1 / sz);
      const double sq = std::max(std::fabs(lq.x), std::fabs(lq.y));
      if (std::fabs(sq - 0.7) < 2e-3 || std::fabs(sq - 0.55) < 2e-3) res.closeCall = true;
      mm = sq <= 0.7 ? 1 : 0;
      thick = sq >= 0.55 ? 0.4 : 0;
      pc = tile;
    }

    if (!hidden) {
      // Lit like an object in the room; glowing materials and drops light themselves.
      if (emissive < 0.5 && shape != 3) {
        const V3 alb = Unpm(pc, White(0.5));
        const double nearFloor = std::exp(-10 * std::max(p.y - 0.03, 0.0));
        const V3 floorBounce = Unpm(f, env) * (0.25 * nearFloor);
        V3 col = alb * ((0.34 + 0.8 * dif) * backside) + env * alb * 0.45 + floorBounce * alb;
        col = Mix(col, col * 0.55, thick);
        if (shape == 1 || shape == 8) col = col + White(0.8 * std::pow(std::max(ReflectZ(n), 0.0), 40));
        const V3 c = Min1(col) * pc.a;
        pc = {c.x, c.y, c.z, pc.a};
      }
      // A per-piece brightness between 0.72 and 1.28 taken from phase.
      const double variety = 0.72 + 0.56 * Fract(3.17 * ph);
      pc.r *= variety;
      pc.g *= variety;
      pc.b *= variety;
      if (shape == 4) mm /= std::pow(1 + m.mExpand * (1 - life), 2);
      if (shape == 5) mm += 0.18 / (1 + 10 * Dot(l, l));
      const double blob = 0.85 * std::exp(-1.6 * Dot(lf, lf));
      // As endB goes to 1 the shape melts into a soft blob and fades to 15% coverage.
      mm = Mix(mm, std::min(mm, blob) + 0.35 * blob, endB) * (1 - 0.85 * endB);
      // Depth either way thins the coverage by up to 21%, reached at |z| ≥ 1.71; behind the
      // picture the colour also dims by up to 45%.
      mm *= 1 - 0.35 * Clamp(0.35 * std::fabs(p.z), 0, 0.6);
      if (p.z > 0) {
        const double dim = 1 - Clamp(0.18 * p.z, 0, 0.45);
        pc.r *= dim;
        pc.g *= dim;
        pc.b *= dim;
      }
      // Coverage fades out over the last 0.3 of life and weakens with the length of the blur.
      mm *= Smoothstep(0, 0.3, life) / (1 + 0.3 * blurLen);
      if (mm > 0.001) {
        cov = mm;
        const bool inFront = p.z < -0.05;
        Colour& layer = inFront ? front : back;
        V3& glow = inFront ? frontGlow : backGlow;
        // The emissive share goes into the glow and is taken out of both colour and alpha. At
        // emissive 1 the piece adds only light and does not cover anything.
        if (emissive > 0) {
          glow = glow + Rgb(pc) * (mm * emissive);
          pc.r *= 1 - emissive;
          pc.g *= 1 - emissive;
          pc.b *= 1 - emissive;
          pc.a *= 1 - emissive;
        }
        const Colour c{pc.r * mm, pc.g * mm, pc.b * mm, pc.a * mm};
        layer = {c.r + layer.r * (1 - c.a), c.g + layer.g * (1 - c.a), c.b + layer.b * (1 - c.a),
                 c.a + layer.a * (1 - c.a)};
      }
    }
  }
  // Coverage stays 0 outside ext, for a dead or hidden piece, or when mm ≤ 0.001.
  res.coverage = cov;

  // Final layering.
  auto over = [](const Colour& top, const Colour& under) {
    return Colour{top.r + under.r * (1 - top.a), top.g + under.g * (1 - top.a), top.b + under.b * (1 - top.a),
                  top.a + under.a * (1 - top.a)};
  };
  // A glow becomes a colour whose alpha is its brightest channel, clamped to 0..1.
  auto glowColour = [](V3 g) { return Colour{g.x, g.y, g.z, Clamp(std::max({g.x, g.y, g.z}), 0, 1)}; };
  // Back to front the order is: the shadow, then the back glow, then the back layer, then the
  // picture, then the front glow, then the front layer.
  Colour behind = over(back, glowColour(backGlow));
  behind = over(behind, Colour{0, 0, 0, shadow});
  const Colour pictureOver = over(f, behind);
  const Colour inFront = over(front, glowColour(frontGlow));
  Colour o = over(inFront, pictureOver);
  // These clamps make the result a valid premultiplied colour, with every channel within 0..a.
  o.a = Clamp(o.a, 0, 1);
  o.r = Clamp(o.r, 0, o.a);
  o.g = Clamp(o.g, 0, o.a);
  o.b = Clamp(o.b, 0, o.a);
  res.out = o;
  return res;
}

}  // namespace debristest
