// The wrapper's inertia kernel and the studio 3D look on inputs with structure, each against a
// model of the same arithmetic on the CPU. Flat inputs hide faults here: on a flat field any
// weights of the kernel give the same answer, and on a transparent pixel the lighting is unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "shaders/Assembly.h"
#include "tests/support/ShaderHarness.h"

namespace {

using fxtest::Inputs;
using fxtest::Vec4;
using V2 = std::array<double, 2>;
using V3 = std::array<double, 3>;

// A float texture as the GPU samples it, with clamp to edge.
struct CpuTexture {
  int w, h;
  std::vector<float> rgba;
  Vec4 Texel(int x, int y) const {
    x = std::min(std::max(x, 0), w - 1);
    y = std::min(std::max(y, 0), h - 1);
    const float* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  std::array<double, 4> Nearest(V2 p) const {
    const Vec4 t = Texel(static_cast<int>(std::floor(p[0] * w)), static_cast<int>(std::floor(p[1] * h)));
    return {t[0], t[1], t[2], t[3]};
  }
  std::array<double, 4> Linear(V2 p) const {
    const double x = p[0] * w - 0.5, y = p[1] * h - 0.5;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    std::array<double, 4> out{};
    for (int k = 0; k < 4; ++k) {
      const double top = Texel(x0, y0 + 1)[k] * (1 - fx) + Texel(x0 + 1, y0 + 1)[k] * fx;
      const double bottom = Texel(x0, y0)[k] * (1 - fx) + Texel(x0 + 1, y0)[k] * fx;
      out[k] = bottom * (1 - fy) + top * fy;
    }
    return out;
  }
};

double Clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }
V2 Clamp01(V2 p) { return {Clamp(p[0], 0, 1), Clamp(p[1], 0, 1)}; }
double Smoothstep(double e0, double e1, double x) {
  const double t = Clamp((x - e0) / (e1 - e0), 0, 1);
  return t * t * (3 - 2 * t);
}
double Dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 Normalize(const V3& v) {
  const double l = std::sqrt(Dot(v, v));
  return {v[0] / l, v[1] / l, v[2] / l};
}

V3 Add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 Scale(const V3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
V3 Mul(const V3& a, const V3& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2]}; }
V3 Mix(const V3& a, const V3& b, double t) { return Add(Scale(a, 1 - t), Scale(b, t)); }

// A smooth but uneven picture of a quantity over the unit square.
double Wave(double u, double v, double a, double b, double c) {
  return std::sin(a * u + b * v + c) * std::cos(0.7 * a * v - 0.4 * b * u);
}

std::vector<float> MakeField(int w, int h, const std::array<std::array<double, 4>, 4>& channels) {
  std::vector<float> rgba;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = (x + 0.5) / w, v = (y + 0.5) / h;
      for (const auto& c : channels) rgba.push_back(static_cast<float>(c[3] + c[0] * Wave(u, v, c[1], c[2], c[0] * 3.0)));
    }
  }
  return rgba;
}

class StructuredField : public fxtest::ShaderTest {
 protected:
  GLuint Compile(const std::string& effect, bool inertia, bool make3D) {
    fxshaders::Switches s;
    s.genericInertia = inertia;
    s.make3D = make3D;
    return harness.Compile(fxtest::CellMarkerParamNames(), fxshaders::AssembleMain(effect, s));
  }
};

// The displacement read from the spring field is low-passed over nine taps on a golden-angle
// spiral, the centre counted twice, then capped at 0.02 and faded out below 0.005.
TEST_F(StructuredField, InertiaKernelMatchesItsModel) {
  harness.Release();
  ASSERT_TRUE(harness.Initialise(32, 16));
  const int fw = 64, fh = 32;
  // ba: displacements of up to about 0.03 that change over a few texels, so the taps differ.
  CpuTexture phys{fw, fh, MakeField(fw, fh, {{{0.0, 1.0, 1.0, 0.0}, {0.0, 1.0, 1.0, 0.0},
                                               {0.018, 17.0, 9.0, 0.004}, {0.014, 11.0, 21.0, -0.003}}})};
  const GLuint program = Compile("void main() { fragColor = vec4(i_uv, 0.0, 1.0); }\n", true, false);
  ASSERT_NE(program, 0u);
  const float inertia = 1.3f;
  const V2 maxUV{0.75, 0.5};
  Inputs in;
  in.Set("Inertia", {inertia})
      .Set("fxInertiaPre", {0.f})
      .Set("maxUV", {static_cast<float>(maxUV[0]), static_cast<float>(maxUV[1])})
      .Bind("physField", harness.MakeTexture(fw, fh, phys.rgba, true));
  std::vector<Vec4> out;
  ASSERT_TRUE(harness.Run(program, in, &out));

  const double aspectFix = 16.0 / 32.0;  // resolution.y / resolution.x
  int moved = 0, capped = 0, faded = 0;
  double worst = 0.0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      const V2 iuv{(x + 0.5) / 32.0 * maxUV[0], (y + 0.5) / 16.0 * maxUV[1]};
      const V2 uv0{iuv[0] / maxUV[0], iuv[1] / maxUV[1]};
      auto D = [&](V2 p) {
        const auto t = phys.Linear(Clamp01(p));
        return V2{t[2], t[3]};
      };
      V2 dm = D(uv0);
      dm = {2 * dm[0], 2 * dm[1]};
      for (int k = 1; k < 9; ++k) {
        const double a = 2.39996 * k, r = 0.04 * std::sqrt(k / 8.0);
        const V2 d = D({uv0[0] + std::cos(a) * r * aspectFix, uv0[1] + std::sin(a) * r});
        dm = {dm[0] + d[0], dm[1] + d[1]};
      }
      dm = {dm[0] / 10, dm[1] / 10};
      const double dl = std::hypot(dm[0], dm[1]);
      if (dl > 0.02) {
        dm = {dm[0] * 0.02 / dl, dm[1] * 0.02 / dl};
        ++capped;
      }
      const double fade = Smoothstep(0.0015, 0.005, dl);
      if (fade > 0 && fade < 1) ++faded;
      dm = {dm[0] * fade, dm[1] * fade};
      const V2 want{iuv[0] - dm[0] * inertia * maxUV[0], iuv[1] - dm[1] * inertia * maxUV[1]};
      if (std::hypot(dm[0], dm[1]) > 1e-3) ++moved;
      const Vec4& got = out[static_cast<size_t>(y) * 32 + x];
      worst = std::max({worst, std::fabs(got[0] - want[0]), std::fabs(got[1] - want[1])});
    }
  }
  // The model follows the GPU to float rounding; a centre weight of 3 instead of 2 moves some
  // coordinate by about 1e-4, a radius 0.045 instead of 0.04 by about 5e-4.
  EXPECT_LT(worst, 2e-6) << "largest difference from the model";
  // The field reaches every branch of the kernel.
  EXPECT_GT(moved, 50);
  EXPECT_GT(capped, 5);
  EXPECT_GT(faded, 5);
}

// make3DPM with the rim tube off (edge 0): lit relief from the mask blurs and luma, the key light
// swinging with the body velocity, and the drop shadows under what the effect leaves uncovered.
TEST_F(StructuredField, StudioLookMatchesItsModel) {
  const int n = 16;  // target, picture and fields share one grid, read at texel centres
  CpuTexture field{n, n, MakeField(n, n, {{{0.5, 7.0, 3.0, 0.5}, {0.45, 5.0, 8.0, 0.5},
                                            {0.45, 4.0, 6.0, 0.5}, {0.4, 13.0, 5.0, 0.5}}})};
  CpuTexture phys{n, n, MakeField(n, n, {{{0.3, 6.0, 2.0, 0.0}, {0.3, 3.0, 7.0, 0.0},
                                           {0.0, 1.0, 1.0, 0.0}, {0.0, 1.0, 1.0, 0.0}}})};
  // A premultiplied picture: colour stripes, alpha from opaque to transparent.
  std::vector<float> pic;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double a = Clamp(1.2 - 1.4 * y / (n - 1.0), 0.0, 1.0);
      const double r = 0.5 + 0.45 * std::sin(0.9 * x), g = 0.5 + 0.4 * std::cos(0.5 * x + 0.8 * y),
                   b = (x + y) % 3 == 0 ? 0.9 : 0.2;
      for (double c : {r * a, g * a, b * a, a}) pic.push_back(static_cast<float>(c));
    }
  }
  CpuTexture picture{n, n, pic};
  const double relief = 0.8, shadow = 0.9;
  const GLuint program =
      Compile("void main() { fragColor = make3DPM(srcPM(i_uv / maxUV), i_uv / maxUV, 0.8, 0.0, 0.9); }\n", false,
              false);
  ASSERT_NE(program, 0u);
  Inputs in;
  in.Bind("maskField", harness.MakeTexture(n, n, field.rgba, false))
      .Bind("physField", harness.MakeTexture(n, n, phys.rgba, false))
      .Bind("inputTexture", harness.MakeTexture(n, n, pic, false))
      .Set("fieldTexel", {1.f / n, 1.f / n});
  std::vector<Vec4> out;
  ASSERT_TRUE(harness.Run(program, in, &out));

  auto F = [&](V2 p) { return field.Nearest(Clamp01(p)); };
  const std::array<double, 4> body{0.0, 0.35, 0.65, 0.0};
  auto dot4 = [](const std::array<double, 4>& a, const std::array<double, 4>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  };
  int lit = 0, shadowed = 0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const V2 uv{(x + 0.5) / n, (y + 0.5) / n};
      const double e = 2.0 / n;
      const auto x1 = F({uv[0] + e, uv[1]}), x0 = F({uv[0] - e, uv[1]});
      const auto y1 = F({uv[0], uv[1] + e}), y0 = F({uv[0], uv[1] - e});
      const auto f = F(uv);
      const V2 gB{dot4(x1, body) - dot4(x0, body), dot4(y1, body) - dot4(y0, body)};
      const V2 gL = f[0] >= 0.2 ? V2{x1[3] - x0[3], y1[3] - y0[3]} : V2{0, 0};
      const V3 N = Normalize({-(7.5 * gB[0] + 2.2 * gL[0]) * relief, -(7.5 * gB[1] + 2.2 * gL[1]) * relief, 1.0});
      const auto px = picture.Nearest(uv);
      const double alpha = px[3];
      const V3 sc = alpha > 1e-4 ? V3{px[0] / alpha, px[1] / alpha, px[2] / alpha} : V3{0, 0, 0};
      const double cm = std::max(sc[0], std::max(sc[1], sc[2]));
      const V3 hueC = cm > 1e-3 ? Scale(sc, 1 / cm) : V3{1, 1, 1};
      const auto pv = phys.Nearest(uv);
      const V2 bv{1.6 * pv[0], 1.6 * pv[1]};
      const V3 Lk = Normalize({-0.45 - 0.5 * bv[0], 0.62 - 0.5 * bv[1], 0.62});
      const V3 Lr = Normalize({0.75, 0.25, -0.35});
      const V3 Lf = Normalize({0.5, -0.3, 0.8});
      const double dk = std::max(Dot(N, Lk), 0.0), df = std::max(Dot(N, Lf), 0.0);
      const double wrapR = Clamp((Dot(N, Lr) + 0.55) / 1.55, 0, 1);
      const double fres = std::pow(1 - std::max(N[2], 0.0), 2.5);
      const double nh = std::max(Dot(N, Normalize(Add(Lk, {0, 0, 1}))), 0.0);
      const double coat = std::pow(nh, 110.0), broad = std::pow(nh, 14.0);
      const double ao = 0.55 + 0.45 * Smoothstep(0.45, 0.92, f[2]);
      V3 light = Add(Add(Scale(V3{1.0, 0.96, 0.9}, dk), Scale(V3{0.75, 0.85, 1.0}, 0.28 * df)), V3{0.4, 0.4, 0.4});
      V3 l = Add(Add(Scale(Mul(sc, light), ao), Scale(V3{1.0, 0.97, 0.92}, 0.95 * coat + 0.18 * broad)),
                 Scale(Mix({0.65, 0.8, 1.0}, hueC, 0.65), 0.9 * fres * wrapR));
      for (double& c : l) c = 1 - std::exp(-1.7 * c);
      const double lum = Dot(l, {0.299, 0.587, 0.114});
      l = Mix({lum, lum, lum}, l, 1.18);
      const V3 rgb = Scale(Mix(sc, l, Clamp(1.1 * relief, 0, 1)), alpha);
      const double sh = 0.55 * Smoothstep(0.05, 0.55, F({uv[0] - 0.02, uv[1] + 0.032})[2]) +
                        0.35 * Smoothstep(0.3, 0.6, F({uv[0] - 0.004, uv[1] + 0.006})[2]);
      const double shadowA = Clamp(sh * shadow, 0, 0.9) * (1 - alpha);
      const std::array<double, 4> want{rgb[0], rgb[1], rgb[2], alpha + shadowA * (1 - alpha)};
      if (alpha > 0.5 && std::fabs(rgb[0] - sc[0] * alpha) > 0.05) ++lit;
      if (shadowA > 0.05) ++shadowed;
      const Vec4& got = out[static_cast<size_t>(y) * n + x];
      for (int k = 0; k < 4; ++k) ASSERT_NEAR(got[k], want[k], 2e-4) << "pixel " << x << "," << y << " component " << k;
    }
  }
  EXPECT_GT(lit, 20) << "the lighting changed too few pixels to show a fault";
  EXPECT_GT(shadowed, 10);
}

}  // namespace
