// The debris composite: every living piece drawn in its material's shape over and under the
// effect picture. This file holds the drawing of one piece (shared GLSL) and the plain program
// that visits all 96 pieces at every pixel; the program the frame uses visits only the pieces
// whose reach touches the pixel's tile (DebrisTiles.cpp) and draws the same picture.
#include "debris/DebrisComposite.h"

#include <cmath>

#include "shaders/Passes.h"
#include "debris/DebrisMaterials.h"
#include "debris/DebrisPieceGLSL.h"
#include "host/Scoped.h"

namespace fx {

// Builds the start of a debris program's text: the version line, then one #define line per string,
// in the order given. {"SHAPE 3", "MATERIAL_CONSTANTS"} yields "#version 410 core\n#define SHAPE
// 3\n#define MATERIAL_CONSTANTS\n", and an empty list yields the version line alone. The defines
// have to come before kDebrisPieceGLSL, whose #ifdef SHAPE and #ifndef MATERIAL_CONSTANTS choose
// between compiled-in constants and uniforms.
std::string DebrisProgramHeader(std::initializer_list<const char*> defines) {
  // GLSL takes #version only ahead of every other statement, so it opens the text and callers must
  // append to what this returns, never prepend.
  std::string text = "#version 410 core\n";
  for (const char* d : defines) {
    text += "#define ";
    // Each string is taken whole as the rest of the directive: a name alone, or a name, a space
    // and its value.
    text += d;
    text += '\n';
  }
  return text;
}

// The hash's GLSL goes ahead of the piece and shade texts because pieceLook calls h21 for the
// grain colour and the pixel blink, and GLSL needs a function defined before it is called. Tracing
// h21Fract(1234.5, 456.21, 21): n = 1234, f = 0.5, nc = (34 * 21) % 100 = 14, r = 0.14, v = 0.14 +
// 228.105 = 228.245, q = 0.245. That is fract(1234.5 × 456.21 = 563191.245), found without ever
// forming the six-digit product.
const char* const kDebrisHashGLSL = R"GLSL(
// The debris hash: h21(p) = fract(q.x q.y) with q = fract(p (123.34, 456.21)), q += dot(q, q + 45.32).
// Its arguments grow large (the simulation seed up to about 6200 and multiples of it, the pixel
// squares' blink step up to about 61000), where a plain float product p 456.21 keeps only a few
// fractional bits or none, and the hash would take a handful of values. So fract(p k) is taken
// apart: with p = n + f (n whole, 0 <= f < 1) and k = K + c / 100 (K whole), n K is whole and
// fract(p k) = fract(fract(n c / 100) + f k), where fract(n c / 100) comes from whole numbers
// modulo 100. Every term stays below 460 whatever p is, so about 15 fractional bits remain.
// Computed exactly as written ("precise": no fused or reordered arithmetic), so that a seed gives
// the same pieces on every driver.
float h21Fract(float p, float k, uint c) {
  precise float n = floor(p);
  precise float f = p - n;
  uint nc = (uint(min(abs(n), 4.0e9)) % 100u) * c % 100u;
  precise float r = float(nc) * 0.01;
  precise float v = (n < 0.0 ? -r : r) + f * k;
  precise float q = fract(v);
  return q;
}
float h21(vec2 p) {
  precise vec2 q = vec2(h21Fract(p.x, 123.34, 34u), h21Fract(p.y, 456.21, 21u));
  precise float d = dot(q, q + 45.32);
  precise vec2 r = q + d;
  precise float h = fract(r.x * r.y);
  return h;
}
)GLSL";

// The piece text holds the frame uniforms, the material (uniforms unless MATERIAL_CONSTANTS is
// defined), the shape (mShape unless SHAPE is defined), makePiece and the floor shadow. makePiece
// reads piece i's four stage texels: s0 holds position xy and velocity zw in uv, s1 holds life in
// r and angle in b, s2 holds size in r and phase in g, and s3 holds depth in r and tilt in b.
// perspOf scales about the picture centre: z = 0 gives 1, z = -1 gives 2, and from z = -1.65 on it
// stays at 2 / 0.35, about 5.71.
const char* const kDebrisPieceGLSL = R"GLSL(
uniform float lastDt;    // frame step, s
uniform float aspect;    // width / height of the effect picture
uniform float ptime;     // debris clock, s
#ifndef MATERIAL_CONSTANTS  // else the program text defines them as constants of one material
uniform float mLife;
uniform float mStretch;
uniform float mExpand;
uniform float mTwinkle;
uniform float mAdditive;
uniform float mQuant;
uniform float mFlutA;
uniform float mFlutW;
#endif
#ifdef SHAPE
const int shape = SHAPE;  // compiled for one shape: the others cost nothing
#else
uniform int mShape;
#define shape mShape
#endif

const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);  // key light, as the studio look's

vec3 unpm(vec4 v, vec3 d) { return v.a > 1e-3 ? v.rgb / v.a : d; }
float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }

// One piece as the screen sees it. P space: uv with x times aspect.
struct Piece {
  vec2 cp;      // screen centre after perspective
  float ext;    // reach: no pixel farther than this from cp is touched
  float life;
  vec2 vP;      // screen velocity
  float sz0;    // size after perspective
  float y;      // height of the piece above the bottom edge, uv
  float z;      // depth, negative towards the camera
  float angle;
  float tilt;
  float ph;     // the piece's phase (seed field)
};

// The camera stands about two frame-heights from the performer: nearer pieces are bigger.
float perspOf(float z) { return 2.0 / max(2.0 + z, 0.35); }

Piece makePiece(vec4 s0, vec4 s1, vec4 s2, vec4 s3) {
  Piece p;
  p.z = s3.r;
  float persp = perspOf(p.z);
  vec2 Cs = vec2(0.5 * aspect, 0.5);
  p.cp = Cs + (vec2(s0.x * aspect, s0.y) - Cs) * persp;
  p.vP = vec2(s0.z * aspect, s0.w) * persp;
  float spd = length(p.vP);
  p.sz0 = s2.r * persp;
  p.ext = p.sz0 * (1.0 + 8.0 * mStretch * spd) * (1.0 + mExpand) * 1.7 + 0.2 * mFlutA +
          1.5 * spd * lastDt;
  p.life = s1.r;
  p.angle = s1.b;
  p.tilt = s3.b;
  p.ph = s2.g;
  p.y = s0.y;
  return p;
}

// Contact shadow on the floor: amp * exp(-|sp|^2 / width2), sp = (P.x - cp.x, 5 (P.y - 0.03)),
// for pieces low enough and alive; drawn only in the bottom 8 % of the picture.
float shadowAmp(Piece p) {
  float hgt = p.y - 0.03;
  return (hgt < 0.2 && p.life >= 0.001) ? 0.5 * exp(-12.0 * max(hgt, 0.0)) : 0.0;
}
float shadowWidth2(Piece p) { return max(2.0 * p.sz0 * p.sz0, 1e-6); }
float shadowAt(vec2 P, float cpx, float width2, float amp) {
  vec2 sp = vec2(P.x - cpx, 5.0 * (P.y - 0.03));
  return amp * exp(-dot(sp, sp) / width2);
}
)GLSL";

// The shading text needs both texts before it (Piece, perspOf, Lk, unpm, the uniforms, h21).
// pieceLook turns a Piece into a Look once per piece. shadeLook, or shadeGas for gas, lays that
// Look over the Layers at one pixel, and composeDebris stacks the layers with the effect picture.
// The atlas keeps piece i in tile (i % 12, i / 12). Piece 30 therefore reads tile (6, 2) at uv ((6
// + t.x) / 12, (2 + t.y) / 8), and 96 pieces fill the 12 × 8 grid exactly.
const char* const kDebrisShadeGLSL = R"GLSL(
uniform sampler2D fxTex;     // the effect picture, premultiplied
uniform sampler2D atlasTex;  // 12 x 8 tiles, one per piece
// Both have one level and the same filter for both ways (linear), so the level of detail
// changes nothing: every read names level 0, which spares the software renderer the derivatives
// it would otherwise work out for each (a large part of a piece's cost at a pixel).

vec4 tileSample(int i, vec2 t) {
  vec2 tile = vec2(float(i % 12), float(i / 12));
  return textureLod(atlasTex, (tile + t) / vec2(12.0, 8.0), 0.0);
}

// Light the room throws on a piece at this pixel: the effect picture around it.
vec3 roomEnv(vec2 uv) {
  vec4 envS = textureLod(fxTex, uv + vec2(0.05 / aspect, 0.0), 0.0) +
              textureLod(fxTex, uv - vec2(0.05 / aspect, 0.0), 0.0) + textureLod(fxTex, uv + vec2(0.0, 0.05), 0.0) +
              textureLod(fxTex, uv - vec2(0.0, 0.05), 0.0);
  return unpm(envS / 4.0, vec3(0.0)) * min(envS.a / 4.0 + 0.15, 1.0);
}
// Colour of the floor below this pixel column (the room colour where the floor is empty).
vec3 floorColour(vec2 uv, vec3 env) { return unpm(textureLod(fxTex, vec2(uv.x, 0.04), 0.0), env); }

struct Layers {
  vec4 front;      // premultiplied, pieces flying at the camera
  vec4 back;       // premultiplied, pieces at or behind the body
  vec3 frontGlow;  // light added by glowing pieces
  vec3 backGlow;
};

// Everything of a piece's drawing that is the same at every pixel of the frame. pieceLook works
// it out; the plain composite calls it at every pixel, the tiled one once per piece in a pass of
// its own and reads the nine rows back, so both draw with the same numbers.
struct Look {
  vec2 cp;        // screen centre
  float ext;      // reach
  float life;
  vec2 axis;      // unit travel direction (drops and sparks: their own when still)
  float blurK;    // motion blur: share of dp along the travel taken away (0 for none)
  float fore;     // foreshortening of x by the tilt
  float ca;       // cos and sin of the turn
  float sa;
  float szd;      // size, never 0
  float flutX;    // flutter: the x offset of the piece
  float endB;     // melt at the end of life
  float focus;    // out of focus near and far
  float lifeFade; // fade in, and thinning by the blur
  float zDim;     // darkening behind the body
  float bright;   // the piece's own brightness
  float front;    // 1 when flying at the camera
  float lit;      // key light and back face
  float nearFloor;
  float ph;       // phase
  float extra;    // polygon: sides; drop: stretch; spark: length; gas: growth squared; pixel: 1 when blinked off
  float twinkle;  // glint and spark: twinkle factor
  float highlight;  // of solids and pixels
  vec4 lobes;     // gas: the offsets of the two rolling lobes; chip: cos and sin of ph and of 1.7 ph
  vec4 colour;    // drop (body), glint, spark and grain: the colour, the same at every pixel;
                  // gas: shadeGas's matrix; chip, polygon and leaf: the map of dp to lf (flatMap)
  vec2 cell;      // on the grid: the centre of the piece's cell; gas: 1 / fore and 1 / extra
  float fade;     // gas: (1 - 0.85 endB) focus lifeFade, the factor shadeGas fades by
  float tint;     // gas: bright zDim, the factor shadeGas tints by
};

Look pieceLook(int i, Piece p) {
  Look k;
  k.cp = p.cp;
  k.ext = p.ext;
  k.life = p.life;
  float life = p.life;
  float persp = perspOf(p.z);
  float spd = length(p.vP);
  float age = (1.0 - life) * mLife;
  float ph = p.ph;
  k.ph = ph;
  float endB = 1.0 - smoothstep(0.0, 0.5, life);  // melts into a blur at the end of its life
  k.endB = endB;
  float sz = p.sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);
  // A piece of zero size would divide by zero below; a ten-thousandth of the picture height is
  // far below a pixel.
  float szd = max(sz, 1e-4);
  k.szd = szd;
  k.flutX = mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + ph) * persp;

  // Motion blur over one frame of shutter (streaks and drops stretch along their travel instead).
  float blurLen = 0.5 * spd * lastDt / szd;
  vec2 e = spd > 1e-4 ? p.vP / spd : vec2(0.0, shape == 3 ? -1.0 : (shape == 6 ? 1.0 : 0.0));
  k.axis = e;
  k.blurK = (shape != 3 && shape != 6 && spd > 1e-4) ? 1.0 - 1.0 / (1.0 + blurLen) : 0.0;
  k.lobes = vec4(0.0);
  k.cell = vec2(0.0);
  if (mQuant > 0.5) {
    float q = max(sz, 0.004);
    k.cell = (floor(p.cp / q) + 0.5) * q;
  }

  float ang = p.angle;
  float tl = p.tilt;
  if (mFlutW > 0.0) {
    ang += 0.7 * sin(mFlutW * age + 1.3 * ph);
    tl += 0.9 * sin(0.7 * mFlutW * age + ph);
  }
  float ct = cos(tl);
  float st = sin(tl);
  k.fore = max(abs(ct), shape == 2 ? 0.38 : 0.2);
  float ca = cos(ang);
  float sa = sin(ang);
  k.ca = ca;
  k.sa = sa;
  vec3 n = normalize(vec3(ca * st, sa * st, ct));
  float dif = abs(dot(n, Lk));
  float backside = ct < 0.0 ? 0.62 : 1.0;
  k.lit = (0.34 + 0.8 * dif) * backside;
  k.nearFloor = exp(-10.0 * max(p.y - 0.03, 0.0));
  k.highlight = 0.8 * pow(max(reflect(-Lk, n).z, 0.0), 40.0);
  k.bright = 0.72 + 0.56 * fract(3.17 * ph);
  k.focus = 1.0 - 0.35 * clamp(0.35 * abs(p.z), 0.0, 0.6);
  k.zDim = p.z > 0.0 ? 1.0 - clamp(0.18 * p.z, 0.0, 0.45) : 1.0;
  k.lifeFade = smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * blurLen);
  k.front = p.z < -0.05 ? 1.0 : 0.0;

  k.extra = 0.0;
  k.fade = 0.0;
  k.tint = 0.0;
  k.twinkle = 1.0;
  k.colour = vec4(0.0);
  if ((shape == 0 || shape == 1 || shape == 2) && mQuant < 0.5) {
    // The flat shapes' local coordinates lf = (l.x / fore, l.y), l = turn (dp - axis (dp . axis) blurK) / szd,
    // as one 2 x 2 map of dp: its rows (columns x, y) in colour.
    vec2 bx = vec2(1.0, 0.0) - e * (e.x * k.blurK);
    vec2 by = vec2(0.0, 1.0) - e * (e.y * k.blurK);
    vec2 rowX = vec2(ca * bx.x + sa * bx.y, ca * by.x + sa * by.y) / (szd * k.fore);
    vec2 rowY = vec2(-sa * bx.x + ca * bx.y, -sa * by.x + ca * by.y) / szd;
    k.colour = vec4(rowX, rowY);
  }
  if (shape == 0) {
    k.lobes = vec4(cos(ph), sin(ph), cos(1.7 * ph), sin(1.7 * ph));
  } else if (shape == 1) {
    k.extra = 3.0 + floor(3.0 * fract(0.37 * ph));
  } else if (shape == 3) {
    k.extra = 1.0 + 8.0 * mStretch * spd + blurLen;
    k.colour = vec4(unpm(tileSample(i, vec2(0.5)), vec3(0.6)), 1.0);
  } else if (shape == 4) {
    float rot = age * (0.6 + 0.4 * fract(ph));
    k.lobes = vec4(0.45 * vec2(cos(ph + rot), sin(ph + rot)), 0.4 * vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot)));
    float grow = 1.0 + mExpand * (1.0 - life);
    k.extra = grow * grow;
    // For shadeGas: l = M (dp - (flutX, 0)) with M = Rot B / szd in the colour's place (rows
    // (ca, sa) B / szd and (-sa, ca) B / szd, B = I - blurK axis axis^T), 1 / fore and 1 / extra
    // in the cell's.
    vec2 r0 = vec2(ca, sa) - k.blurK * dot(vec2(ca, sa), e) * e;
    vec2 r1 = vec2(-sa, ca) - k.blurK * dot(vec2(-sa, ca), e) * e;
    k.colour = vec4(r0, r1) / szd;
    k.cell = vec2(1.0 / k.fore, 1.0 / k.extra);
    k.fade = (1.0 - 0.85 * endB) * k.focus * k.lifeFade;
    k.tint = k.bright * k.zDim;
  } else if (shape == 5) {
    float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + 5.0 * ph);
    k.twinkle = mix(1.0, tw, mTwinkle);
    k.colour = vec4(1.6 * mix(unpm(tileSample(i, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35), 1.0);
  } else if (shape == 6) {
    k.extra = 1.0 + 14.0 * mStretch * spd + blurLen;
    k.twinkle = mix(1.0, 0.7 + 0.3 * sin(30.0 * ptime + 7.0 * ph), mTwinkle);
    float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));
    vec3 hot = 1.8 * mix(unpm(tileSample(i, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4);
    k.colour = vec4(mix(hot, vec3(1.0, 0.35, 0.08), 0.6 * cool), 1.0);
  } else if (shape == 7) {
    k.colour = vec4(unpm(tileSample(i, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(vec2(float(i), 3.0))), 1.0);
  } else if (shape == 8) {
    k.extra = h21(vec2(float(i), floor(15.0 * ptime))) < 0.18 ? 1.0 : 0.0;  // blinked off this frame
  }
  return k;
}

// A Look as nine vec4 rows, and back.
vec4 lookRow(Look k, int r) {
  if (r == 0) return vec4(k.cp, k.ext, k.life);
  if (r == 1) return vec4(k.axis, k.blurK, k.fore);
  if (r == 2) return vec4(k.ca, k.sa, k.szd, k.flutX);
  // A gas puff's row 3 holds what shadeGas reads of rows 3 and 4, so that it reads one row less.
  if (r == 3) return shape == 4 ? vec4(k.endB, k.fade, k.tint, k.front) : vec4(k.endB, k.focus, k.lifeFade, k.zDim);
  if (r == 4) return vec4(k.bright, k.front, k.lit, k.nearFloor);
  if (r == 5) return vec4(k.ph, k.extra, k.twinkle, k.highlight);
  if (r == 6) return k.lobes;
  if (r == 7) return k.colour;
  return vec4(k.cell, 0.0, 0.0);
}
Look lookFromRows(vec4 r0, vec4 r1, vec4 r2, vec4 r3, vec4 r4, vec4 r5, vec4 r6, vec4 r7, vec4 r8) {
  Look k;
  k.cp = r0.xy;
  k.ext = r0.z;
  k.life = r0.w;
  k.axis = r1.xy;
  k.blurK = r1.z;
  k.fore = r1.w;
  k.ca = r2.x;
  k.sa = r2.y;
  k.szd = r2.z;
  k.flutX = r2.w;
  k.endB = r3.x;
  k.focus = r3.y;
  k.lifeFade = r3.z;
  k.zDim = r3.w;
  k.bright = r4.x;
  k.front = r4.y;
  k.lit = r4.z;
  k.nearFloor = r4.w;
  k.ph = r5.x;
  k.extra = r5.y;
  k.twinkle = r5.z;
  k.highlight = r5.w;
  k.lobes = r6;
  k.colour = r7;
  k.cell = r8.xy;
  k.fade = 0.0;
  k.tint = 0.0;
  if (shape == 4) {
    k.focus = 1.0;
    k.lifeFade = 1.0;
    k.zDim = 1.0;
    k.fade = r3.y;
    k.tint = r3.z;
    k.front = r3.w;
  }
  return k;
}

// Lays piece i over the accumulators at this pixel. The caller has checked that the pixel lies
// within the piece's reach and that the piece lives.
void shadeLook(int i, Look k, vec2 P, vec3 env, vec3 floorC, inout Layers L) {
  vec2 dp = P - k.cp;
  dp.x -= k.flutX;
  if (shape != 3 && shape != 6) dp -= k.axis * dot(dp, k.axis) * k.blurK;
  if (mQuant > 0.5) dp = P - k.cell;

  float szd = k.szd;
  float fore = k.fore;
  float ph = k.ph;
  vec2 l, lf;
  if ((shape == 0 || shape == 1 || shape == 2) && mQuant < 0.5) {
    // The flat shapes use lf alone: one map of dp (the blur applied below is in it).
    lf = vec2(dot(k.colour.xy, P - k.cp - vec2(k.flutX, 0.0)), dot(k.colour.zw, P - k.cp - vec2(k.flutX, 0.0)));
    l = vec2(lf.x * fore, lf.y);
  } else {
    l = vec2(k.ca * dp.x + k.sa * dp.y, -k.sa * dp.x + k.ca * dp.y) / szd;
    lf = vec2(l.x / fore, l.y);
  }
  float r = length(lf);
  vec2 tuv = clamp(lf / 2.0 + 0.5, 0.02, 0.98);

  float m = 0.0;
  float thick = 0.0;
  float emissive = 0.0;
  vec4 pc = vec4(0.0);
  if (shape == 0) {  // chip with a wobbly outline
    // rr = 0.72 + 0.14 sin(3 th + ph) + 0.08 sin(5 th + 1.7 ph) with th the angle of lf (0 at
    // the centre), by the multiple-angle polynomials in cos th and sin th and the sums of angles
    // with the piece's own cos and sin of ph and 1.7 ph: no arc tangent and no sine per pixel.
    vec2 cs = r > 0.0 ? lf / r : vec2(1.0, 0.0);
    float c2 = cs.x * cs.x, s2 = cs.y * cs.y;
    float c3 = cs.x * (4.0 * c2 - 3.0), s3 = cs.y * (3.0 - 4.0 * s2);
    float c5 = cs.x * ((16.0 * c2 - 20.0) * c2 + 5.0), s5 = cs.y * ((16.0 * s2 - 20.0) * s2 + 5.0);
    float rr = 0.72 + 0.14 * (s3 * k.lobes.x + c3 * k.lobes.y) + 0.08 * (s5 * k.lobes.z + c5 * k.lobes.w);
    m = 1.0 - smoothstep(rr - 0.06, rr, r);
    thick = 0.35 * smoothstep(rr - 0.12 - 0.25 * (1.0 - fore), rr - 0.04, r);
    pc = tileSample(i, tuv);
  } else if (shape == 1) {  // regular polygon of 3, 4 or 5 sides
    float nn = k.extra;
    float th = satan(lf.y, lf.x) + ph;
    float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
    m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
    thick = smoothstep(0.82 * rp - 0.1 - 0.35 * (1.0 - fore), 0.82 * rp - 0.02, r);
    pc = tileSample(i, tuv);
    pc.rgb += 0.3 * thick * pc.a;
  } else if (shape == 2) {  // leaf with a midrib
    float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
    m = abs(lf.y) <= 1.0 ? 1.0 - smoothstep(w - 0.05, w, abs(lf.x)) : 0.0;
    thick = 0.25 * smoothstep(w - 0.1, w - 0.02, abs(lf.x));
    pc = tileSample(i, tuv);
    pc.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
    pc.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * lf.x * lf.x) * pc.a;
  } else if (shape == 3) {  // clear drop stretched along its travel
    vec2 e = k.axis;
    vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / szd;
    q.x /= k.extra;
    m = 1.0 - smoothstep(0.85, 1.0, length(q));
    vec3 body = k.colour.rgb;
    vec3 nd = vec3(0.9 * q, sqrt(max(1.0 - 0.81 * dot(q, q), 0.0)));
    float fr = pow(1.0 - nd.z, 3.0);
    vec3 col = mix(1.05 * body + 0.08, env + 0.6 * body + 0.25, fr) +
               vec3(1.6 * pow(max(reflect(-Lk, nd).z, 0.0), 50.0));
    pc = vec4(col, 0.85 + 0.15 * fr);
  } else if (shape == 4) {  // cloud of three rolling lobes
    vec2 d1 = l - k.lobes.xy;
    vec2 d2 = l - k.lobes.zw;
    m = 0.32 * (exp(-2.2 * dot(l, l)) + 0.7 * exp(-3.0 * dot(d1, d1)) + 0.6 * exp(-3.5 * dot(d2, d2)));
    pc = vec4(unpm(tileSample(i, clamp(0.15 * l + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
    emissive = mAdditive;
  } else if (shape == 5) {  // glint: core, cross of streaks, twinkling
    m = (exp(-14.0 * dot(l, l)) + 0.5 * (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y) +
                                         exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x))) *
        k.twinkle;
    pc = k.colour;
    emissive = 1.0;
  } else if (shape == 6) {  // spark: a head at the piece, a tail one length behind
    vec2 e = k.axis;
    vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / szd;
    float len = k.extra;
    float along = clamp(q.x / len, -1.0, 0.3);
    m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len)) *
        k.twinkle;
    pc = k.colour;
    emissive = 1.0;
  } else if (shape == 7) {  // grain
    m = 1.0 - smoothstep(0.7, 1.0, length(l));
    pc = k.colour;
  } else {  // pixel square on a grid of its own size; blinks
    if (k.extra > 0.5) return;
    vec2 lq = dp / szd;
    float s = max(abs(lq.x), abs(lq.y));
    m = s <= 0.7 ? 1.0 : 0.0;
    thick = s >= 0.55 ? 0.4 : 0.0;
    pc = tileSample(i, clamp(lq / 2.0 + 0.5, 0.02, 0.98));
  }

  // Lit like an object in the room; glowing materials and drops light themselves.
  if (emissive < 0.5 && shape != 3) {
    vec3 alb = unpm(pc, vec3(0.5));
    vec3 floorBounce = 0.25 * floorC * k.nearFloor;
    vec3 col = alb * k.lit + 0.45 * env * alb + floorBounce * alb;
    col = mix(col, 0.55 * col, thick);  // the side face is in shade
    if (shape == 1 || shape == 8) col += vec3(k.highlight);
    pc = vec4(min(col, vec3(1.0)) * pc.a, pc.a);
  }
  pc.rgb *= k.bright;

  if (shape == 4) m /= k.extra;  // the same gas over a bigger area
  if (shape == 5) m += 0.18 / (1.0 + 10.0 * dot(l, l));

  float endB = k.endB;
  float blob = 0.85 * exp(-1.6 * dot(lf, lf));
  m = mix(m, min(m, blob) + 0.35 * blob, endB) * (1.0 - 0.85 * endB);
  m *= k.focus;
  pc.rgb *= k.zDim;
  m *= k.lifeFade;
  if (m <= 0.001) return;

  if (k.front > 0.5) {  // flying at the camera: in front of the body
    if (emissive > 0.0) {
      L.frontGlow += pc.rgb * m * emissive;
      pc *= 1.0 - emissive;
    }
    vec4 c = pc * m;
    L.front = c + L.front * (1.0 - c.a);
  } else {
    if (emissive > 0.0) {
      L.backGlow += pc.rgb * m * emissive;
      pc *= 1.0 - emissive;
    }
    vec4 c = pc * m;
    L.back = c + L.back * (1.0 - c.a);
  }
}

// shadeLook for a gas puff, written without the early returns (on the software renderer both
// sides of a branch run anyway, and the returns cost their bookkeeping): where the pixel lies
// beyond the reach or the coverage is 0.001 or less, the layer gets a colour of 0 and the glow 0,
// which leave both exactly as they were. The caller does not test the reach. What is the same at
// every pixel of the puff comes worked out by pieceLook: the turn, the blur's shortening and
// 1 / szd as one matrix, and the reciprocals of fore and extra; the fades and the dimming come
// as one factor each (fade and tint). The same numbers as shadeLook's, to float rounding.
void shadeGas(int i, Look k, vec2 P, inout Layers L) {
  vec2 dp = P - k.cp;
  bool reached = length(dp) <= k.ext;
  dp.x -= k.flutX;
  vec2 l = vec2(dot(k.colour.xy, dp), dot(k.colour.zw, dp));
  vec2 lf = vec2(l.x * k.cell.x, l.y);
  vec2 d1 = l - k.lobes.xy;
  vec2 d2 = l - k.lobes.zw;
  float m = 0.32 * (exp(-2.2 * dot(l, l)) + 0.7 * exp(-3.0 * dot(d1, d1)) + 0.6 * exp(-3.5 * dot(d2, d2)));
  vec4 pc = vec4(unpm(tileSample(i, clamp(0.15 * l + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
  float emissive = mAdditive;
  pc.rgb *= k.tint;
  m *= k.cell.y;
  float endB = k.endB;
  float blob = 0.85 * exp(-1.6 * dot(lf, lf));
  m = mix(m, min(m, blob) + 0.35 * blob, endB) * k.fade;
  bool on = reached && m > 0.001;
  vec3 glow = on ? pc.rgb * m * emissive : vec3(0.0);
  pc *= 1.0 - emissive;
  vec4 c = on ? pc * m : vec4(0.0);
  bool front = k.front > 0.5;
  vec4 under = front ? L.front : L.back;
  vec4 over = c + under * (1.0 - c.a);
  if (front) {
    L.frontGlow += glow;
    L.front = over;
  } else {
    L.backGlow += glow;
    L.back = over;
  }
}

void shadePiece(int i, Piece p, vec2 P, vec3 env, vec3 floorC, inout Layers L) {
  shadeLook(i, pieceLook(i, p), P, env, floorC, L);
}

// Final layering: back pieces and their glow, the floor shadow under them, the effect picture
// over all that, the front pieces and their glow on top; always a valid premultiplied colour.
vec4 composeDebris(vec4 f, Layers L, float shadow) {
  vec4 fg = vec4(L.frontGlow, clamp(max(L.frontGlow.r, max(L.frontGlow.g, L.frontGlow.b)), 0.0, 1.0));
  vec4 bg = vec4(L.backGlow, clamp(max(L.backGlow.r, max(L.backGlow.g, L.backGlow.b)), 0.0, 1.0));
  vec4 behind = L.back + bg * (1.0 - L.back.a);
  behind += vec4(0.0, 0.0, 0.0, shadow) * (1.0 - behind.a);
  vec4 res = f + behind * (1.0 - f.a);
  vec4 infront = L.front + fg * (1.0 - L.front.a);
  vec4 o = infront + res * (1.0 - infront.a);
  float a = clamp(o.a, 0.0, 1.0);
  return vec4(clamp(o.rgb, vec3(0.0), vec3(a)), a);
}
)GLSL";

namespace {

// The plain composite: at every pixel, the floor shadow of every piece and then every piece in
// index order. The tiled composite must draw the same picture; tests compare the two.
const char* const kDebrisCompositeMain = R"GLSL(
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform vec4 viewRect;  // the output in window pixels: x, y, width, height
out vec4 fragColor;

void main() {
  vec2 uv = (gl_FragCoord.xy - viewRect.xy) / viewRect.zw;
  vec2 P = vec2(uv.x * aspect, uv.y);
  vec4 f = textureLod(fxTex, uv, 0.0);
  vec3 env = roomEnv(uv);
  vec3 floorC = floorColour(uv, env);
  Layers L = Layers(vec4(0.0), vec4(0.0), vec3(0.0), vec3(0.0));
  float shadow = 0.0;
  for (int i = 0; i < 96; ++i) {
    ivec2 t = ivec2(i, 0);
    Piece p = makePiece(texelFetch(s0Tex, t, 0), texelFetch(s1Tex, t, 0), texelFetch(s2Tex, t, 0),
                        texelFetch(s3Tex, t, 0));
    if (uv.y < 0.08) shadow = max(shadow, shadowAt(P, p.cp.x, shadowWidth2(p), shadowAmp(p)));
    if (length(P - p.cp) > p.ext || p.life <= 0.0) continue;
    shadePiece(i, p, P, env, floorC, L);
  }
  fragColor = composeDebris(f, L, shadow);
}
)GLSL";

// Assembles the plain composite's fragment text in the only order that compiles: header, hash,
// piece, shade, then main. No defines are passed, so shape reads the mShape uniform and the
// material comes from the m* uniforms. One program therefore serves every material and shape, at
// the cost of every shape's branches.
std::string DebrisCompositeFSText() {
  return DebrisProgramHeader({}) + kDebrisHashGLSL + kDebrisPieceGLSL + kDebrisShadeGLSL + kDebrisCompositeMain;
}

}  // namespace

// Sets every non-sampler uniform the plain composite reads. main turns gl_FragCoord into uv with
// viewRect, so with view {0, 0, 1920, 1080} the pixel centre (960.5, 540.5) lands at uv (0.50026,
// 0.50046). The sampler units are not set here; the caller binds the textures and sets them.
void SetDebrisUniforms(ffglex::FFGLShader& s, const DebrisCompositeInputs& in, const GLint view[4]) {
  // A null material falls back to the first table entry, so the material uniforms are always
  // written.
  const DebrisMaterial& mt = in.material ? *in.material : kDebrisMaterials[0];
  // lastDt lengthens the reach and the blur, with blurLen = 0.5 spd lastDt / szd. A piece of size
  // 0.01 moving 0.6 heights a second at 1/60 s gets blurLen 0.5, and blurK = 1 - 1 / 1.5, a third
  // of dp along its travel taken away.
  s.Set("lastDt", in.lastDt);
  // P space multiplies uv.x by aspect so that distances are in picture heights both ways; at 16:9,
  // x runs from 0 to about 1.78.
  s.Set("aspect", in.aspect);
  // ptime drives the glint and spark twinkle and the pixel squares' blink, which takes a new step
  // 15 times a second (floor(15 ptime)).
  s.Set("ptime", in.ptime);
  s.Set("mLife", mt.mLife);
  s.Set("mStretch", mt.mStretch);
  s.Set("mExpand", mt.mExpand);
  s.Set("mTwinkle", mt.mTwinkle);
  s.Set("mAdditive", mt.mAdditive);
  // Above 0.5, each piece snaps to a grid cell of its own size (at least 0.004), and the flat
  // shapes leave their precomputed map for the per-pixel turn.
  s.Set("mQuant", mt.mQuant);
  s.Set("mFlutA", mt.mFlutA);
  s.Set("mFlutW", mt.mFlutW);
  // Feeds uniform int mShape, which the plain composite's #define shape mShape makes the shape
  // that every branch tests.
  s.Set("mShape", mt.mShape);
  // The viewport's four ints go over as floats in x, y, width, height order, the order in which
  // main reads viewRect.xy and viewRect.zw.
  s.Set("viewRect", static_cast<float>(view[0]), static_cast<float>(view[1]),
        static_cast<float>(view[2]), static_cast<float>(view[3]));
}

// Lists every uniform the plain composite declares, samplers included, and ends with nullptr.
// CompileReference walks the list up to that entry, so a uniform added to the program text needs
// its name added here, before the nullptr.
const char* const kDebrisUniformNames[] = {"lastDt", "aspect", "ptime", "mLife", "mStretch", "mExpand",
                                          "mTwinkle", "mAdditive", "mQuant", "mFlutA", "mFlutW",
                                          "mShape", "viewRect", "fxTex", "atlasTex", "s0Tex",
                                          "s1Tex", "s2Tex", "s3Tex", nullptr};

// Compiles only the tiled program the frame draws with; the plain one is compiled separately, by
// CompileReference, and only when it is asked for.
bool DebrisComposite::Compile() { return tiles_.Compile(); }

// Compiles the plain composite once. When it is already ready, this returns true without compiling
// again. It returns false when compiling fails, and DrawReference then draws nothing.
bool DebrisComposite::CompileReference() {
  if (reference_.IsReady()) return true;
  // main works from gl_FragCoord and uniforms alone, so the full-screen vertex shader only has to
  // cover the viewport.
  if (!reference_.Compile(kFullscreenVS, DebrisCompositeFSText())) return false;
  // Looks up each listed uniform name on the freshly compiled program.
  for (const char* const* n = kDebrisUniformNames; *n; ++n) reference_.FindUniform(*n);
  return true;
}

// Frees both programs, calling the plain one's FreeGLResources whether or not CompileReference
// ever ran.
void DebrisComposite::Release() {
  tiles_.Release();
  reference_.FreeGLResources();
}

// Reports on the tiled program only. IsReady can be true while the plain one is uncompiled, which
// is why DrawReference checks reference_ itself.
bool DebrisComposite::IsReady() const { return tiles_.IsReady(); }

// Draws the frame with the tiled program, which visits only the pieces whose reach touches each
// tile and is meant to give the same picture as DrawReference.
void DebrisComposite::Draw(const ffglex::FFGLScreenQuad& quad, const DebrisCompositeInputs& in) {
  tiles_.Draw(quad, in);
}

// Draws the plain composite, which visits all 96 pieces at every pixel, over whatever the quad
// covers; its picture is the one the tiled draw is compared against.
void DebrisComposite::DrawReference(const ffglex::FFGLScreenQuad& quad,
                                    const DebrisCompositeInputs& in) {
  // Without a successful CompileReference this returns at once and draws nothing; it never
  // compiles on demand.
  if (!reference_.IsReady()) return;
  // The viewport is read at draw time, so viewRect matches the region the quad fills and uv runs
  // from 0 to 1 across it.
  GLint view[4] = {0, 0, 1, 1};
  glGetIntegerv(GL_VIEWPORT, view);
  // Uniform values come first, then the program and the textures are bound for the draw.
  SetDebrisUniforms(reference_, in, view);
  // The scoped bindings last until the function returns, so all of them are still in place for
  // quad.Draw() below.
  ffglex::ScopedShaderBinding program(reference_);
  // Unit 0 holds the effect picture and unit 1 the atlas, and these numbers must match the sampler
  // values set below.
  ffglex::Scoped2DTextureBinding fx(0, in.fxTex);
  ffglex::Scoped2DTextureBinding atlas(1, in.atlasTex);
  // Texel (i, 0) of each stage texture holds piece i's state, which main's makePiece reads; s0 to
  // s3 go on units 2 to 5.
  ffglex::Scoped2DTextureBinding s0(2, in.stageTex[0]);
  ffglex::Scoped2DTextureBinding s1(3, in.stageTex[1]);
  ffglex::Scoped2DTextureBinding s2(4, in.stageTex[2]);
  ffglex::Scoped2DTextureBinding s3(5, in.stageTex[3]);
  // Each sampler gets the unit its texture was bound to above; with the numbers out of step, main
  // would read one texture in place of another.
  reference_.Set("fxTex", 0);
  reference_.Set("atlasTex", 1);
  reference_.Set("s0Tex", 2);
  reference_.Set("s1Tex", 3);
  reference_.Set("s2Tex", 4);
  reference_.Set("s3Tex", 5);
  // A single full-screen draw: every fragment loops over the 96 pieces, takes the floor shadow in
  // the bottom 8 % and lays each living piece within reach over the layers. For example, an effect
  // picture of alpha 0.4 over an opaque back piece lets 0.6 of the piece through, and a front
  // piece of alpha 0.5 then covers half of the result.
  quad.Draw();
}

}  // namespace fx
