#include "shaders/Library.h"

namespace fxshaders {

// Passes through the safe-math rewriting with the effect text, so every pow, sqrt, normalize,
// smoothstep, log2 ... below is evaluated by its fx twin and must use a form the twin has.
const char* const kCommonLibrary = R"GLSL(
// ==== QvoFX common ====
uniform vec2 maxUV;              // host texture coordinate of the picture's far corner
uniform sampler2D maskField;     // r mask, g soft blur, b wide blur, a luma
uniform vec2 fieldTexel;         // one analysis-field texel in uv
uniform float beatClock;         // host bars elapsed
uniform sampler2D motionField;   // r motion history, g raw motion, b luma
uniform sampler2D physField;     // rg body velocity (uv/s), ba spring displacement (uv)
uniform sampler2D stateTex;      // effect memory of the previous frame
uniform vec2 stateTexel;
uniform float stateDt;
uniform int stateIter;
uniform sampler2D echoTex0;      // past frames, newest first
uniform sampler2D echoTex1;
uniform sampler2D echoTex2;
uniform sampler2D echoTex3;
uniform vec4 echoAge;
uniform int echoCount;
uniform sampler2D preTex;        // pre-pass result
uniform vec2 preTexel;

const float PI = 3.14159265359;
const float TAU = 6.28318530718;

// -- field and memory accessors; coordinates are uv, clamped to the picture --
vec4 motionAt(vec2 p) { return texture(motionField, clamp(p, 0.0, 1.0)); }
vec2 bodyVel(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).rg; }
vec2 inertiaD(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).ba; }

vec4 echoAt(int i, vec2 p) {
    vec2 q = clamp(p, 0.0, 1.0);
    if (i == 0) return texture(echoTex0, q);
    if (i == 1) return texture(echoTex1, q);
    if (i == 2) return texture(echoTex2, q);
    return texture(echoTex3, q);
}

// The texel under p, each axis kept within the texture (uv 1.0 is the last texel).
ivec2 fxCellOf(sampler2D t, vec2 p) {
    ivec2 size = textureSize(t, 0);
    ivec2 c = ivec2(floor(clamp(p, 0.0, 1.0) * vec2(size)));
    return clamp(c, ivec2(0), size - 1);
}

vec4 stateAt(vec2 p) { return texture(stateTex, clamp(p, 0.0, 1.0)); }
vec4 stateCell(vec2 p) { return texelFetch(stateTex, fxCellOf(stateTex, p), 0); }
vec4 preAt(vec2 p) { return texture(preTex, clamp(p, 0.0, 1.0)); }
vec4 preCell(vec2 p) { return texelFetch(preTex, fxCellOf(preTex, p), 0); }
vec4 field(vec2 p) { return texture(maskField, clamp(p, 0.0, 1.0)); }

// -- coordinates: uv 0..1 over the picture; P space is uv with x times the aspect ratio --
float fxAspect() { return resolution.x / max(resolution.y, 1.0); }
#define ASPECT fxAspect()
float PX() { return 1.0 / max(resolution.y, 1.0); }
vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT, uv.y); }
vec2 toUV(vec2 P) { return vec2(P.x / ASPECT, P.y); }
// Turns a vector counter-clockwise by a.
mat2 rot2(float a) {
    float c = cos(a), s = sin(a);
    return mat2(c, s, -s, c);
}

// -- hashes: multiply, add and fract only, so they agree across drivers --
float hash11(float p) {
    p = fract(p * 0.1031);
    p *= p + 33.33;
    p *= p + p;
    return fract(p);
}
float hash21(vec2 p) {
    vec3 t = fract(p.xyx * 0.1031);
    t += dot(t, t.yzx + 33.33);
    return fract((t.x + t.y) * t.z);
}
vec2 hash22(vec2 p) {
    vec3 t = fract(p.xyx * vec3(0.1031, 0.1030, 0.0973));
    t += dot(t, t.yzx + 33.33);
    return fract((t.xx + t.yz) * t.zy);
}
vec3 hash32(vec2 p) {
    vec3 t = fract(p.xyx * vec3(0.1031, 0.1030, 0.0973));
    t += dot(t, t.yxz + 33.33);
    return fract((t.xxy + t.yzz) * t.zyx);
}

// Value noise in 0..1 on a lattice of spacing 1.
float vnoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash21(i);
    float b = hash21(i + vec2(1.0, 0.0));
    float c = hash21(i + vec2(0.0, 1.0));
    float d = hash21(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// 3D simplex noise, about -1..1.
vec3 _m289(vec3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _m289(vec4 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _perm(vec4 x) { return _m289((x * 34.0 + 1.0) * x); }
vec4 _tis(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }

float snoise(vec3 v) {
    const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);
    // Skew to the simplex lattice and find the cell origin and the first corner offset.
    vec3 i = floor(v + dot(v, C.yyy));
    vec3 x0 = v - i + dot(i, C.xxx);
    // The other three corners, ordered by the largest components of x0.
    vec3 g = step(x0.yzx, x0.xyz);
    vec3 l = 1.0 - g;
    vec3 i1 = min(g, l.zxy);
    vec3 i2 = max(g, l.zxy);
    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - 0.5;
    // Permute the lattice coordinates over z, then y, then x.
    i = _m289(i);
    vec4 p = _perm(_perm(_perm(i.z + vec4(0.0, i1.z, i2.z, 1.0))
                         + i.y + vec4(0.0, i1.y, i2.y, 1.0))
                   + i.x + vec4(0.0, i1.x, i2.x, 1.0));
    // Gradients from a 7 x 7 grid folded onto an octahedron.
    const float n7 = 1.0 / 7.0;
    vec4 j = p - 49.0 * floor(p * n7 * n7);
    vec4 gx0 = floor(j * n7);
    vec4 gy0 = floor(j - 7.0 * gx0);
    vec4 gx = gx0 * (2.0 * n7) + (0.5 * n7 - 1.0);
    vec4 gy = gy0 * (2.0 * n7) + (0.5 * n7 - 1.0);
    vec4 h = 1.0 - abs(gx) - abs(gy);
    vec4 b0 = vec4(gx.xy, gy.xy);
    vec4 b1 = vec4(gx.zw, gy.zw);
    vec4 s0 = floor(b0) * 2.0 + 1.0;
    vec4 s1 = floor(b1) * 2.0 + 1.0;
    vec4 sh = -step(h, vec4(0.0));
    vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
    vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;
    vec3 g0 = vec3(a0.xy, h.x);
    vec3 g1 = vec3(a0.zw, h.y);
    vec3 g2 = vec3(a1.xy, h.z);
    vec3 g3 = vec3(a1.zw, h.w);
    vec4 nrm = _tis(vec4(dot(g0, g0), dot(g1, g1), dot(g2, g2), dot(g3, g3)));
    g0 *= nrm.x;
    g1 *= nrm.y;
    g2 *= nrm.z;
    g3 *= nrm.w;
    // Corner falloff and sum.
    vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    m = m * m;
    return 42.0 * dot(m * m, vec4(dot(g0, x0), dot(g1, x1), dot(g2, x2), dot(g3, x3)));
}

// Five octaves of value noise, normalised by the amplitude sum so it stays in 0..1.
float fbm2(vec2 p) {
    float s = 0.0;
    float a = 0.5;
    mat2 r = rot2(0.5);
    for (int k = 0; k < 5; ++k) {
        s += a * vnoise(p);
        p = r * p * 2.03 + 11.7;
        a *= 0.5;
    }
    return s / 0.96875;
}

// Four octaves of simplex noise mapped to about 0..1.
float fbm3(vec3 p) {
    float s = 0.0;
    float a = 0.5;
    for (int k = 0; k < 4; ++k) {
        s += a * snoise(p);
        p = 2.02 * p + vec3(5.1, 1.7, 9.3);
        a *= 0.5;
    }
    return 0.5 + 0.5 * s / 0.9375;
}

// -- colour and input --
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
// Straight colour of a premultiplied one; black where there is no coverage.
vec3 fxStraight(vec4 c) { return c.a > 1e-4 ? c.rgb / c.a : vec3(0.0); }
vec4 srcPM(vec2 uv) { return texture(inputTexture, clamp(uv, 0.0, 1.0) * maxUV); }
vec3 srcRGB(vec2 p) { return fxStraight(srcPM(p)); }

// Person mask at full resolution: 1 for the full frame, else the input alpha or a luma key.
float maskAt(vec2 p) {
    if (Scope < 0.5) return 1.0;
    vec4 q = srcPM(p);
    if (int(floor(Mask_Source + 0.5)) == 1) {
        float covered = q.a >= 1e-4 ? 1.0 : 0.0;
        return smoothstep(Luma_Key - 0.04, Luma_Key + 0.04, luma(fxStraight(q))) * covered;
    }
    return q.a;
}

// Gradient of one maskField channel in uv units; points inwards for channels that rise inside.
vec2 fieldGrad(vec2 p, int ch) {
    vec2 e = 1.5 * fieldTexel;
    vec2 dx = vec2(e.x, 0.0);
    vec2 dy = vec2(0.0, e.y);
    return vec2((field(p + dx)[ch] - field(p - dx)[ch]) / (2.0 * e.x),
                (field(p + dy)[ch] - field(p - dy)[ch]) / (2.0 * e.y));
}

// -- output --
// Four-stop gradient map; written as explicit blends so that t 0 and 1 give a and d exactly.
vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d) {
    t = 3.0 * clamp(t, 0.0, 1.0);
    if (t < 1.0) return a * (1.0 - t) + b * t;
    if (t < 2.0) { t -= 1.0; return b * (1.0 - t) + c * t; }
    t -= 2.0;
    return c * (1.0 - t) + d * t;
}
vec3 hex(int h) { return vec3((h >> 16) & 255, (h >> 8) & 255, h & 255) / 255.0; }
vec4 outPM(vec3 c, float a) {
    a = clamp(a, 0.0, 1.0);
    return vec4(clamp(c, 0.0, 1.0) * a, a);
}
// Final guard: NaN or infinity anywhere gives transparent black (tested on the exponent bits,
// which no optimiser folds away); otherwise a valid premultiplied colour.
vec4 safePM(vec4 v) {
    uvec4 e = floatBitsToUint(v) & uvec4(0x7f800000u);
    if (any(equal(e, uvec4(0x7f800000u)))) return vec4(0.0);
    v = clamp(v, 0.0, 1.0);
    return vec4(min(v.rgb, vec3(v.a)), v.a);
}
vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }
// Lays a premultiplied overlay onto straight colour plus alpha.
void hudOver(inout vec3 col, inout float alpha, vec4 hud) {
    float na = hud.a + alpha * (1.0 - hud.a);
    if (na > 1e-4) col = (hud.rgb + col * alpha * (1.0 - hud.a)) / na;
    alpha = na;
}
// ==== end common ====

// -- body physics in P space --
vec2 bodyVelP(vec2 p) {
    vec2 v = 1.6 * bodyVel(p);
    return vec2(v.x * ASPECT, v.y);
}
vec2 inertiaP(vec2 p) {
    vec2 d = inertiaD(p);
    return vec2(d.x * ASPECT, d.y) * Inertia;
}

// -- 3D look: the mask blurs read as an inflated height field --
struct FxRelief {
    vec4 F;    // field at the pixel
    vec2 gB;   // body slope from the soft and wide blurs
    vec2 gL;   // fine relief from luma, inside the mask only
    vec2 gM;   // silhouette slope
};
FxRelief fxReliefAt(vec2 uv) {
    vec2 e = 2.0 * fieldTexel;
    vec4 x1 = field(uv + vec2(e.x, 0.0));
    vec4 x0 = field(uv - vec2(e.x, 0.0));
    vec4 y1 = field(uv + vec2(0.0, e.y));
    vec4 y0 = field(uv - vec2(0.0, e.y));
    const vec4 body = vec4(0.0, 0.35, 0.65, 0.0);
    FxRelief r;
    r.F = field(uv);
    r.gB = vec2(dot(x1, body) - dot(x0, body), dot(y1, body) - dot(y0, body));
    r.gL = r.F.r >= 0.2 ? vec2(x1.a - x0.a, y1.a - y0.a) : vec2(0.0);
    r.gM = vec2(x1.r - x0.r, y1.r - y0.r);
    return r;
}

// Body volume lighting of a straight colour; lighting is normalised so a flat field returns col.
vec3 vol3D(vec3 col, vec2 uv, float amt) {
    if (amt <= 0.001) return col;
#ifdef FX_SKIP_VOL3D
    // Main program variant for Volume 3D at or below 0.001: the line above always returns.
    return col;
#else
    FxRelief g = fxReliefAt(uv);
    vec3 N = normalize(vec3(-(7.0 * g.gB + 1.2 * g.gM + 1.8 * g.gL), 1.0));
    vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
    vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));
    float flatD = 0.3 + Ld.z;
    float flatS = pow(H.z, 40.0);
    float dif = (0.3 + clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
    float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
    float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
    float ao = g.F.b > 0.98 ? 1.0 : 0.55 + 0.45 * smoothstep(0.0, 0.6, g.F.b);
    vec3 lit = col * dif * ao + (0.6 * col + 0.4) * rim * 0.7 + 0.55 * spc;
    return mix(col, lit, amt * smoothstep(0.02, 0.25, g.F.r + 0.5 * g.F.g));
#endif
}
vec4 vol3DPM(vec4 c, vec2 uv, float amt) { return vec4(vol3D(fxStraight(c), uv, amt) * c.a, c.a); }

// Glossy tube along the iso-line of the wide mask blur; premultiplied.
vec4 rimTube3(vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset,
              float lumpy) {
    if (width <= 0.001) return vec4(0.0);
    float hw = 0.05 + 0.14 * width;
    float cb = 0.5 + 0.2 * inset;
    vec2 pp = uv * vec2(ASPECT, 1.0);
    float nz = (fbm2(7.0 * pp + vec2(0.0, 0.1 * time)) - 0.5) * lumpy * 1.2;
    float b = field(uv).b;
    float w = 1.0 - abs(b - cb) / hw + nz;
    if (w <= 0.0) return vec4(0.0);
    vec2 e = 1.5 * fieldTexel;
    float wx = abs(field(uv + vec2(e.x, 0.0)).b - cb) - abs(field(uv - vec2(e.x, 0.0)).b - cb);
    float wy = abs(field(uv + vec2(0.0, e.y)).b - cb) - abs(field(uv - vec2(0.0, e.y)).b - cb);
    float prof = sqrt(clamp(w, 0.0, 1.0));
    vec3 N = normalize(vec3(vec2(wx, wy) / hw * 5.0 / max(prof, 0.2) + 0.6 * nz, 1.0));
    vec3 Ld = normalize(vec3(-0.4, 0.6, 0.7));
    float df = max(dot(N, Ld), 0.0);
    float sp = pow(max(dot(reflect(-Ld, N), vec3(0.0, 0.0, 1.0)), 0.0), 20.0 + 60.0 * gloss);
    float fr = (1.0 - N.z) * (1.0 - N.z);
    vec3 col = mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * sp * (0.4 + gloss) + 0.35 * c1 * fr;
    float al = smoothstep(0.0, 0.15, w);
    return vec4(col * al, al);
}

// Studio 3D look of a finished premultiplied pixel: lit relief, a rim tube of the effect's own
// colour and a drop shadow under it.
vec4 make3DPM(vec4 fx, vec2 uv, float relief, float edge, float shadow) {
    FxRelief g = fxReliefAt(uv);
    vec3 N = normalize(vec3(-(7.5 * g.gB + 2.2 * g.gL) * relief, 1.0));
    vec3 sc = fxStraight(fx);
    float cm = max(sc.r, max(sc.g, sc.b));
    vec3 hueC = cm > 1e-3 ? sc / cm : vec3(1.0);

    // The key light swings with the body's motion so highlights slide as on a turning object.
    vec2 bv = 1.6 * bodyVel(uv);
    vec3 Lk = normalize(vec3(-0.45 - 0.5 * bv.x, 0.62 - 0.5 * bv.y, 0.62));
    vec3 Lr = normalize(vec3(0.75, 0.25, -0.35));
    vec3 Lf = normalize(vec3(0.5, -0.3, 0.8));
    vec3 V = vec3(0.0, 0.0, 1.0);
    float dk = max(dot(N, Lk), 0.0);
    float df = max(dot(N, Lf), 0.0);
    float wrapR = clamp((dot(N, Lr) + 0.55) / 1.55, 0.0, 1.0);
    float fres = pow(1.0 - max(N.z, 0.0), 2.5);
    float nh = max(dot(N, normalize(Lk + V)), 0.0);
    float coat = pow(nh, 110.0);
    float broad = pow(nh, 14.0);
    float ao = mix(0.55, 1.0, smoothstep(0.45, 0.92, g.F.b));

    vec3 lit = sc * (vec3(1.0, 0.96, 0.9) * dk + 0.28 * vec3(0.75, 0.85, 1.0) * df + 0.4) * ao
             + vec3(1.0, 0.97, 0.92) * (0.95 * coat + 0.18 * broad)
             + 0.9 * mix(vec3(0.65, 0.8, 1.0), hueC, 0.65) * fres * wrapR;
    lit = 1.0 - exp(-1.7 * lit);
    lit = mix(vec3(luma(lit)), lit, 1.18);
    vec4 r = vec4(mix(sc, lit, clamp(1.1 * relief, 0.0, 1.0)) * fx.a, fx.a);

    vec2 gw = fieldGrad(uv, 2);
    vec2 inw = length(gw) > 1e-3 ? 0.015 * normalize(gw) : vec2(0.0);
    vec4 s4 = srcPM(uv + inw);
    vec3 tint = fx.a > 0.25 ? sc : (s4.a > 1e-3 ? s4.rgb / s4.a : vec3(0.6));
    vec4 rim = rimTube3(uv, edge, 0.3 * tint, 1.15 * tint + 0.05, vec3(1.0), 0.9, 0.35, 0.55);
    vec4 res = over(rim, r);

    // A soft drop shadow and a tight contact shadow, both down and to the right.
    float sh = 0.55 * smoothstep(0.05, 0.55, field(uv - vec2(0.02, -0.032)).b)
             + 0.35 * smoothstep(0.3, 0.6, field(uv - vec2(0.004, -0.006)).b);
    return over(res, vec4(0.0, 0.0, 0.0, clamp(sh * shadow, 0.0, 0.9) * (1.0 - res.a)));
}

// -- brand kit: text lines and a logo, bound only by effects built with the brand option --
uniform sampler2D brandTex;      // one text line per row, coverage in r
uniform vec4 brandRow[16];       // x used u width, y top v, z bottom v, w width in line heights
uniform int brandLines;
uniform sampler2D brandLogo;     // premultiplied, mipmapped
uniform vec4 brandLogoInfo;      // x loaded, y aspect w/h, z placement, w opacity
uniform vec4 brandLogoPos;       // xy offset, z size, w line spacing

float brandW(int k) { return (k >= 0 && k < brandLines) ? brandRow[clamp(k, 0, 15)].w : 0.0; }

// Coverage of line k at q (line heights, x 0..width, y 0..1 bottom to top).
float brandInk(int k, vec2 q) {
    float w = brandW(k);
    if (w <= 0.0 || q.x < 0.0 || q.y < 0.0 || q.x > w || q.y > 1.0) return 0.0;
    vec4 row = brandRow[clamp(k, 0, 15)];
    vec2 t = vec2(q.x / max(w, 1e-4) * row.x, mix(row.z, row.y, q.y));
    return textureLod(brandTex, t, 0.0).r;
}
float brandText(int k, vec2 P, vec2 org, float h) { return brandInk(k, (P - org) / h); }
float brandL(int k, vec2 P, vec2 org, float h) { return brandText(k, P, org, h); }
float brandR(int k, vec2 P, vec2 org, float h) {
    return brandText(k, P, org - vec2(brandW(k) * h, 0.0), h);
}
float brandC(int k, vec2 P, vec2 org, float h) {
    return brandText(k, P, org - vec2(0.5 * brandW(k) * h, 0.0), h);
}
float brandLB(int k, vec2 P, vec2 org, float h, float b) {
    if (b <= 0.0) return brandL(k, P, org, h);
    return max(brandL(k, P, org, h), brandL(k, P - vec2(0.075 * b * h, 0.0), org, h));
}
float brandRB(int k, vec2 P, vec2 org, float h, float b) {
    if (b <= 0.0) return brandR(k, P, org, h);
    return max(brandR(k, P, org, h), brandR(k, P + vec2(0.075 * b * h, 0.0), org, h));
}

bool brandHasLogo() { return brandLogoInfo.x > 0.5; }
bool brandWithText() { return brandHasLogo() && int(floor(brandLogoInfo.z + 0.5)) == 1; }
float brandLogoAsp() { return max(brandLogoInfo.y, 0.05); }
// Explicit mip level: logos are drawn inside per-pixel branches where derivatives are undefined.
vec4 brandLogoPML(vec2 q, float lod) {
    if (!brandHasLogo() || any(lessThan(q, vec2(0.0))) || any(greaterThan(q, vec2(1.0))))
        return vec4(0.0);
    return textureLod(brandLogo, vec2(q.x, 1.0 - q.y), lod) * brandLogoInfo.w;
}
vec4 brandLogoPM(vec2 q) { return brandLogoPML(q, 0.0); }
float brandLogoLod(float h) {
    return max(0.0, log2(max(brandLogoPos.w, 1.0) / max(h * resolution.y, 1.0)));
}
vec4 brandLogoAt(vec2 P, vec2 org, float h) {
    return brandLogoPML((P - org) / vec2(h * brandLogoAsp(), h), brandLogoLod(h));
}
float brandLogoGap(float h) {
    return brandWithText() ? h * 1.25 * brandLogoPos.z * brandLogoAsp() + 0.35 * h : 0.0;
}
// Logo beside a text line of height h: left edge x, centred on the line box.
vec4 fxBrandLogoNextTo(vec2 P, float x, vec2 textOrg, float h) {
    if (!brandWithText()) return vec4(0.0);
    float lh = 1.25 * h * brandLogoPos.z;
    vec2 org = vec2(x, textOrg.y + (h - lh) * 0.5) + brandLogoPos.xy * 3.0 * h;
    return brandLogoAt(P, org, lh);
}
vec4 brandLogoBeside(vec2 P, vec2 textOrg, float h) {
    return fxBrandLogoNextTo(P, textOrg.x - brandLogoGap(h), textOrg, h);
}
vec4 brandLogoAfter(vec2 P, vec2 textOrg, float h, float textW) {
    return fxBrandLogoNextTo(P, textOrg.x + textW + 0.35 * h, textOrg, h);
}

// Screen-anchored logo over a finished pixel: placements 2..5 are the corners, others centred.
vec4 brandScreen(vec4 col, vec2 uv) {
    int pl = int(floor(brandLogoInfo.z + 0.5));
    if (!brandHasLogo() || pl < 2) return col;
    float A = ASPECT;
    float h = 0.16 * brandLogoPos.z;
    float w = h * brandLogoAsp();
    if (w > 0.92 * A) {
        h *= 0.92 * A / w;
        w = 0.92 * A;
    }
    const float m = 0.045;
    vec2 c = vec2((A - w) * 0.5, (1.0 - h) * 0.5);
    if (pl == 2) c = vec2(m, 1.0 - m - h);
    else if (pl == 3) c = vec2(A - m - w, 1.0 - m - h);
    else if (pl == 4) c = vec2(m, m);
    else if (pl == 5) c = vec2(A - m - w, m);
    c += brandLogoPos.xy * vec2(A, 1.0);
    vec4 l = brandLogoAt(toP(uv), c, h);
    return l + col * (1.0 - l.a);
}
)GLSL";

}  // namespace fxshaders
