// The tiled debris composite; DebrisTiles.h says what each step computes and why the picture
// equals the plain composite's.
#include "debris/DebrisTiles.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>

#include "shaders/Assembly.h"
#include "shaders/Passes.h"
#include "debris/DebrisComposite.h"
#include "debris/DebrisMaterials.h"
#include "debris/DebrisPieceGLSL.h"
#include "host/GLCounters.h"
#include "host/Scoped.h"

namespace fx {
namespace {

// Rows of the piece pass's target, in the program texts as constants.
constexpr int kLookRows = 9;
constexpr int kShadowRow = kLookRows;
constexpr int kDiscRow = kLookRows + 1;
constexpr int kSegmentRow = kLookRows + 2;
constexpr int kLobeRow = kLookRows + 3;  // three rows: the gas lobes' coverage bound
constexpr int kPieceRows = kLookRows + 6;
constexpr int kBufferRows = kShadowRow + 1;  // the rows the block programs read
constexpr GLsizeiptr kBufferBytes = 96 * kBufferRows * 4 * sizeof(float);
constexpr GLuint kLooksBinding = 0;  // uniform-block binding point of the Looks buffer
std::string RowDefines() {
  return "const int kLookRows = " + std::to_string(kLookRows) + ";\nconst int kShadowRow = " +
         std::to_string(kShadowRow) + ";\nconst int kDiscRow = " + std::to_string(kDiscRow) +
         ";\nconst int kSegmentRow = " + std::to_string(kSegmentRow) +
         ";\nconst int kLobeRow = " + std::to_string(kLobeRow) +
         ";\nconst int kBufferRows = " + std::to_string(kBufferRows) + ";\n";
}

// The debris GLSL a program's main text can reach, then that text: the functions nothing calls
// (the piece pass's pieceLook in a block program, the shading in the piece pass) would be parsed
// and checked only to be dropped.
std::string ReachableFrom(const std::string& library, const std::string& main) {
  return fxshaders::LibraryFor(library, main) + main;
}

// Piece pass, 96 x 15 texels: rows 0 to 8 the piece's Look (what its drawing shares by all
// pixels; row 0 is centre, reach ext, life), row 9 (centre x, shadow width, shadow strength, its
// log), row 10 (centre and radius of the visible region, 0), row 11 (its half segment, 0, 0),
// rows 12 to 14 the terms of a gas puff's lobes' bound (lobeRow, below).
//
// The visible region is a capsule: the points within the radius of the segment from centre - half
// to centre + half (a disc when half is 0). It holds every pixel where shadeLook's coverage m can
// exceed 0.001; outside it the piece adds nothing. Tiles take a piece only where they meet both
// its reach disc and its visible region. A young gas puff is visible to about 2 sizes but reaches
// 5.4; a pixel square covers its grid cell, while ext grows with the distance it travels in a
// frame; drops and sparks are long and thin along their travel, so their region is a capsule
// along it, and a leaf's is one along its midrib (the blur stretches it along the travel, the
// flutter moves its centre); a chip or polygon turned towards edge-on is a sliver, and its region
// a capsule as narrow as its foreshortening. Blinked pixel squares get a negative radius and no
// tile.
//
// How the bound follows from shadeLook. Every coverage ends as
//   m = fade (mix(m0, min(m0, blob) + 0.35 blob, endB))  <=  fade (m0 + 0.35 endB blob)
// with fade <= 1 the product of the life fade, the blur thinning, the focus loss and
// (1 - 0.85 endB), m0 >= 0 the shape's coverage, blob = 0.85 exp(-1.6 |lf|^2) and |lf| >= |l|
// (foreshortening only stretches). Beyond the region the sum stays below 9e-4 (clear of 0.001 by
// float rounding): for the shapes with a hard edge, rl is the |l| where m0 ends and rb the one
// where fade 0.35 endB blob falls below 9e-4; for the soft ones (gas, glints, sparks) rl is where
// a bound of the sum of both, falling with the distance, reaches 9e-4 (found by halving: a share
// fixed beforehand for each term would put a glint's faint halo three times as far, where the
// blob and the core are long gone). |l| = |dp| / szd, and dp is P minus the fluttered centre cp + (flutX, 0)
// (the same flutX as the Look's) and, except for drops and sparks, shortened along the travel by
// at most 1 + blurLen; on the grid (mQuant) dp is measured from the snapped centre instead, which
// becomes the region's centre (when cp lies so near a cell edge that another program's rounding
// could snap it to the next cell, the disc is centred on cp and grows by the 0.7072 q the snapped
// centre can be away).
//
// Drops and sparks, in q = (dp along the travel e, dp across it) / szd: a drop draws inside the
// ellipse (q.x / stretch)^2 + q.y^2 < 1, which lies within 1 of the segment |q.x| <= stretch - 1
// (q.y = 0); a spark draws only for -len < q.x < 0.3 len and, by its exp(-6 q.y^2), beyond
// |q.y| = qy stays below the bound, so it lies within qy of the segment from -len to 0.3 len.
// Both segments pass through q = 0, so a radius of at least rb covers the end-of-life blob too.
const char* const kDebrisPieceMain = R"GLSL(
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
out vec4 row;

const float kBound = 9e-4;  // what a piece's coverage may add up to beyond its region
// Never set, so 0. It hides the searches' trip counts from the compiler, which then keeps them
// as loops: unrolled, their 24 evaluations of the bound took half of this program's link time.
uniform int searchExtra;

// Where a coverage bound that falls with the distance R (from lo on) reaches kBound: at most 8
// doublings out from lo + 1, then halving the interval; beyond the result the bound is below
// kBound. bound(R) is one of the shapes' soft coverages plus the blob (see visibleRegion).
float softBound(float R, float fade, float a, float twinkle, float blobAmp) {
  float m0;
  if (shape == 4) {
    m0 = 0.32 * a * (exp(-2.2 * R * R) + 0.7 * exp(-3.0 * (R - 0.45) * (R - 0.45)) +
                     0.6 * exp(-3.5 * (R - 0.4) * (R - 0.4)));
  } else if (shape == 5) {
    m0 = fade * (2.0 * twinkle * exp(-1.5 * R * R) + 0.18 / (1.0 + 10.0 * R * R));
  } else {
    m0 = fade * twinkle * exp(-6.0 * R * R);
  }
  return m0 + blobAmp * exp(-1.6 * R * R);
}
float softReach(float lo, float fade, float a, float twinkle, float blobAmp) {
  float hi = lo + 1.0;
  for (int k = 0; k < 8 + searchExtra && softBound(hi, fade, a, twinkle, blobAmp) > kBound; ++k) hi = lo + 2.0 * (hi - lo);
  for (int k = 0; k < 16 + searchExtra; ++k) {
    float R = 0.5 * (lo + hi);
    if (softBound(R, fade, a, twinkle, blobAmp) <= kBound) hi = R; else lo = R;
  }
  return hi;
}

// The visible region: centre and radius, and the half segment (halfSeg).
vec3 visibleRegion(int i, Piece p, Look look, out vec2 halfSeg) {
  halfSeg = vec2(0.0);
  float life = p.life;
  float persp = perspOf(p.z);
  float spd = length(p.vP);
  float age = (1.0 - life) * mLife;
  float endB = 1.0 - smoothstep(0.0, 0.5, life);
  float grow = 1.0 + mExpand * (1.0 - life);
  float sz = p.sz0 * grow * (1.0 + 0.35 * endB);
  float szd = max(sz, 1e-4);
  float blurLen = 0.5 * spd * lastDt / szd;
  float fade = smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * blurLen) *
               (1.0 - 0.35 * clamp(0.35 * abs(p.z), 0.0, 0.6)) * (1.0 - 0.85 * endB);
  fade = max(fade, 0.0);
  float twinkle = abs(1.0 - mTwinkle) + abs(mTwinkle);  // bound of mix(1, t, mTwinkle), |t| <= 1
  float blobAmp = 0.2975 * endB * fade;
  // Where the blob alone stays below kBound: for the shapes with a hard edge, nothing else
  // draws beyond it.
  float rb = sqrt(max(log(blobAmp / kBound), 0.0) / 1.6);
  vec2 e = spd > 1e-4 ? p.vP / spd : vec2(0.0, shape == 3 ? -1.0 : 1.0);  // as the Look's axis
  vec2 centre = p.cp;
  float rl;
  // Chips, polygons and leaves are flat and tilted: lf = (l.x / fore, l.y) and all they draw,
  // the end-of-life blob included, lies where |lf| <= R (chip, polygon) or |lf.y| <= 1 and
  // |lf.x| <= 0.42 (leaf), so |l.x| <= R fore across the piece and |l.y| <= R along it. The
  // ellipse |lf| <= R lies within R fore of the segment |l.y| <= R (1 - fore) (a point of it
  // beyond the segment's end, at |l.y| = R s with s <= 1, is at most R fore from that end), and
  // the leaf's strip within 0.42 fore of its midrib |l.y| <= 1. The segment runs along l.y,
  // (-sa, ca) in dp, with the turn and foreshortening of the piece's own Look.
  float fore = min(look.fore + 1e-3, 1.0);
  vec2 along = vec2(-look.sa, look.ca);
  if (shape == 0 || shape == 1) {
    // The wobbly edge lies within 0.72 + 0.14 + 0.08, the polygon within 0.82 of its corner
    // radius 1.
    float R = max(shape == 0 ? 0.96 : 0.86, rb);
    halfSeg = along * (R * (1.0 - fore) * szd * 1.01);
    rl = R * fore;
    rb = 0.0;
  } else if (shape == 2) {
    // The capsule's rounded ends reach past the leaf's tips: where a disc of 1.1 (the strip's
    // corners) or of the blob's reach is smaller, the disc.
    float h = max(1.0, rb * (1.0 - fore)), rc = max(0.43, rb) * fore, rd = max(1.1, rb);
    if (3.14159 * rc * rc + 4.0 * h * rc < 3.14159 * rd * rd) {
      halfSeg = along * (h * szd * 1.01);
      rl = rc;
    } else {
      rl = rd;
    }
    rb = 0.0;
  } else if (shape == 3) {
    float stretch = 1.0 + 8.0 * mStretch * spd + blurLen;
    halfSeg = e * ((stretch - 1.0) * szd * 1.01);
    rl = 1.02;
  } else if (shape == 4) {
    // Three lobes centred 0, 0.45 and 0.4 from the centre: at |l| >= R >= 0.45,
    // m0 <= 0.32 (exp(-2.2 R^2) + 0.7 exp(-3 (R - 0.45)^2) + 0.6 exp(-3.5 (R - 0.4)^2)) / grow^2,
    // which falls with R.
    rl = softReach(0.45, fade, fade / (grow * grow), twinkle, blobAmp);
    rb = 0.0;
  } else if (shape == 5) {
    // Core and streaks: <= 2 exp(-min(1.5 |l|^2, 22 |l|)), which is 2 exp(-1.5 |l|^2) up to
    // |l| = 14.6; the halo 0.18 / (1 + 10 |l|^2), not twinkling.
    rl = softReach(0.0, fade, 0.0, twinkle, blobAmp);
    rl = rl > 14.6 ? 1e6 : rl;
    rb = 0.0;
  } else if (shape == 6) {
    // At a distance d from the segment, |q.y| >= d or the spark draws nothing, and |q| >= d.
    float len = 1.0 + 14.0 * mStretch * spd + blurLen;
    centre += e * (-0.35 * len * szd);
    halfSeg = e * (0.65 * len * szd * 1.01);
    rl = 1.02 * softReach(0.0, fade, 0.0, twinkle, blobAmp);
    rb = 0.0;
  } else if (shape == 7) {
    rl = 1.0;  // a grain ends at |l| = 1
  } else {
    if (h21(vec2(float(i), floor(15.0 * ptime))) < 0.18) return vec3(p.cp, -1.0);  // blinked: not drawn
    rl = 1.0;  // the square's corner at 0.7 sqrt(2)
  }
  float r = max(rl, rb) * szd;
  if (mQuant > 0.5) {
    float q = max(sz, 0.004);
    vec2 g = p.cp / q;
    vec2 f = fract(g);
    if (all(greaterThan(f, vec2(1e-3))) && all(lessThan(f, vec2(1.0 - 1e-3))))
      centre = (floor(g) + 0.5) * q;
    else
      r += 0.7072 * q;
  } else {
    if (shape != 3 && shape != 6) {  // the blur stretches the drawing along the travel
      r *= 1.0 + blurLen;
      halfSeg += e * (dot(halfSeg, e) * blurLen);
    }
    centre.x += mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + p.ph) * persp;
  }
  return vec3(centre, r * 1.01 + 2e-4);  // room for rounding
}

// Gas puffs: what bounds their coverage over a tile better than one disc. A puff is three
// Gaussian lobes in the piece's own frame l, and its disc has to allow for each lobe lying towards
// the pixel and for the blur stretching it every way; the tile pass measures instead how near the
// tile comes to each lobe in the puff's own frame. In shadeLook, l = Rot (B dp) / szd with
// dp = P - c0, c0 = cp + (flutX, 0), Rot the turn by (ca, sa) and B v = v - blurK a (a . v) the
// blur's shortening along the travel a. For lobe j at Lj in l (the core: L0 = 0),
//   |l - Lj| = |B dp - qj| / szd,  qj = szd Rot^T Lj,
// and as P runs over a tile, B dp runs over the parallelogram B (tile - c0), so the least
// |l - Lj| over the tile is that parallelogram's distance to qj, over szd. The coverage the puff
// ends with is at most (as for the disc, visibleRegion)
//   fade (0.32 / grow^2 (e^(-2.2 |l|^2) + 0.7 e^(-3 |l - L1|^2) + 0.6 e^(-3.5 |l - L2|^2)) + 0.2975 endB e^(-1.6 |l|^2)),
// fade = lifeFade focus (1 - 0.85 endB) (|lf| >= |l| for the blob). Rows:
// (c0, 1 / szd, 0.32 fade / grow^2), (q1, q2), (0.2975 fade endB, a, blurK); all zero for other
// shapes and on the grid (1 / szd of 0: no such bound).
vec4 lobeRow(Look k, int r) {
  if (shape != 4 || mQuant > 0.5) return vec4(0.0);
  float fade = max(k.lifeFade * k.focus * (1.0 - 0.85 * k.endB), 0.0);
  if (r == 0) return vec4(k.cp + vec2(k.flutX, 0.0), 1.0 / k.szd, 0.32 * fade / k.extra);
  if (r == 1)
    return k.szd * vec4(k.ca * k.lobes.x - k.sa * k.lobes.y, k.sa * k.lobes.x + k.ca * k.lobes.y,
                        k.ca * k.lobes.z - k.sa * k.lobes.w, k.sa * k.lobes.z + k.ca * k.lobes.w);
  return vec4(0.2975 * fade * k.endB, k.axis, k.blurK);
}

void main() {
  ivec2 c = ivec2(gl_FragCoord.xy);
  ivec2 t = ivec2(c.x, 0);
  Piece p = makePiece(texelFetch(s0Tex, t, 0), texelFetch(s1Tex, t, 0), texelFetch(s2Tex, t, 0),
                      texelFetch(s3Tex, t, 0));
  vec2 halfSeg;
  Look look = pieceLook(c.x, p);
  vec3 region = visibleRegion(c.x, p, look, halfSeg);
  if (c.y < kLookRows) row = lookRow(look, c.y);
  else if (c.y == kShadowRow) {
    float amp = shadowAmp(p);
    row = vec4(p.cp.x, shadowWidth2(p), amp, amp > 0.0 ? log(amp) : -1e30);
  }
  else if (c.y == kDiscRow) row = vec4(region, 0.0);
  else if (c.y == kSegmentRow) row = vec4(halfSeg, 0.0, 0.0);
  else row = lobeRow(pieceLook(c.x, p), c.y - kLobeRow);
}
)GLSL";

// A mask is walked by one loop over its set bits, lowest piece first: the software renderer runs
// a loop body at least once even when no pixel enters it, so four loops, one per channel, would
// shade four pieces where a tile holds one.
const char* const kMaskBitsGLSL = R"GLSL(
int maskCount(uvec4 m) { return bitCount(m.x) + bitCount(m.y) + bitCount(m.z) + bitCount(m.w); }
int nextPiece(inout uvec4 m) {
  int c = m.x != 0u ? 0 : (m.y != 0u ? 1 : (m.z != 0u ? 2 : 3));
  int b = findLSB(m[c]);
  m[c] &= m[c] - 1u;
  return 24 * c + b;
}
)GLSL";

// Tile pass: texel (tx, ty) holds the mask of pieces that can touch tile (tx, ty), texel
// (tx, ty + tilesY) the mask of pieces whose floor shadow can, for the shadow rows only (the
// tiles that start in the bottom 8 %). A mask is 96 bits, 24 to a channel (whole numbers below
// 2^24 are exact in a float). Two programs, SHADOW_MASKS choosing: each fetches one row of the
// piece pass for 96 pieces, so neither pays for the other's test.
//
// The piece masks are made in two steps by the same program: first for blocks of 8 x 8 tiles
// (coarse, every piece a candidate), then for the tiles, each testing only the candidates of its
// block. A block holds every piece that any of its tiles holds: its rectangle contains theirs
// (their edges are the same products, rounded alike), and the tests only grow with the rectangle
// (a piece they could leave out by float rounding is one that lies on its region's margin, where
// it adds nothing). On the software renderer a loop costs what its longest pixel runs, and the
// tiles of a block run together, so the tile step pays for the pieces near its block, not for 96.
const char* const kDebrisTileFS = R"GLSL(
uniform sampler2D pieceTex;
#ifdef QUARTER_MASKS
uniform sampler2D tileTex;  // the masks of the whole tiles
#endif
uniform vec2 outSize;
uniform float tilePx;
uniform int tilesY;
uniform float aspect;
#ifndef SHADOW_MASKS
uniform sampler2D coarseTex;  // the blocks' masks
uniform int coarseTiles;      // tiles to a block side; 0 while the blocks' masks are made
#endif
out vec4 mask;

const float kShadowFloor = 1e-3;  // weaker shadows are left out: below one 8-bit step
#ifdef GAS_LOBES
const float kLobeBound = 9e-4;    // as the piece pass's kBound: clear of shadeLook's 0.001
#endif

#ifndef SHADOW_MASKS
// Distance from the rectangle lo..hi to the segment a..b: 0 where they meet (the segment clipped
// to the rectangle's slabs is not empty), else the least of the ends' distances to the rectangle
// and the corners' distances to the segment (two convex shapes apart are nearest at a vertex of
// one of them).
float boxDist(vec2 p, vec2 lo, vec2 hi) { return length(max(max(lo - p, p - hi), vec2(0.0))); }
float segDist(vec2 p, vec2 a, vec2 d) {
  float t = clamp(dot(p - a, d) / max(dot(d, d), 1e-30), 0.0, 1.0);
  return length(p - (a + t * d));
}
float segmentBoxDist(vec2 a, vec2 b, vec2 lo, vec2 hi) {
  vec2 d = b - a;
  float t0 = 0.0, t1 = 1.0;
  bool miss = false;
  for (int k = 0; k < 2; ++k) {
    if (abs(d[k]) < 1e-12) {
      miss = miss || a[k] < lo[k] || a[k] > hi[k];
    } else {
      float ta = (lo[k] - a[k]) / d[k], tb = (hi[k] - a[k]) / d[k];
      t0 = max(t0, min(ta, tb));
      t1 = min(t1, max(ta, tb));
    }
  }
  if (!miss && t0 <= t1) return 0.0;
  float ends = min(boxDist(a, lo, hi), boxDist(b, lo, hi));
  float corners = min(min(segDist(lo, a, d), segDist(hi, a, d)),
                      min(segDist(vec2(lo.x, hi.y), a, d), segDist(vec2(hi.x, lo.y), a, d)));
  return min(ends, corners);
}
#ifdef GAS_LOBES
// Distance from q to the convex quadrilateral W (corners counter-clockwise): 0 inside.
float quadDist(vec2 q, vec2 W[4]) {
  bool inside = true;
  float d = 1e30;
  for (int k = 0; k < 4; ++k) {
    vec2 e = W[(k + 1) & 3] - W[k];
    inside = inside && e.x * (q.y - W[k].y) - e.y * (q.x - W[k].x) >= 0.0;
    d = min(d, segDist(q, W[k], e));
  }
  return inside ? 0.0 : d;
}
#endif
#endif

#ifndef SHADOW_MASKS
// Whether piece i can draw in the rectangle lo..hi (P space): its reach disc and its visible
// region meet the rectangle.
bool discTakes(int i, vec2 lo, vec2 hi) {
  vec4 a = texelFetch(pieceTex, ivec2(i, 0), 0);
  vec4 v = texelFetch(pieceTex, ivec2(i, kDiscRow), 0);
  vec2 halfSeg = texelFetch(pieceTex, ivec2(i, kSegmentRow), 0).xy;
  vec2 d = max(max(lo - a.xy, a.xy - hi), vec2(0.0));
  return a.w > 0.0 && length(d) <= a.z * 1.001 + 1e-5 &&  // margin for rounding
         v.z >= 0.0 && segmentBoxDist(v.xy - halfSeg, v.xy + halfSeg, lo, hi) <= v.z;
}
#ifdef GAS_LOBES
// Whether gas puff i can draw in the rectangle: its lobes' bound there (the piece pass's
// lobeRow) passes kLobeBound, with room for rounding.
bool lobesTake(int i, vec2 lo, vec2 hi) {
  vec4 g0 = texelFetch(pieceTex, ivec2(i, kLobeRow), 0);
  vec4 g1 = texelFetch(pieceTex, ivec2(i, kLobeRow + 1), 0);
  vec4 g2 = texelFetch(pieceTex, ivec2(i, kLobeRow + 2), 0);
  vec2 W[4] = vec2[4](lo, vec2(hi.x, lo.y), hi, vec2(lo.x, hi.y));
  for (int k = 0; k < 4; ++k) {
    vec2 u = W[k] - g0.xy;
    W[k] = u - g2.yz * dot(g2.yz, u) * g2.w;  // as shadeLook's dp -= axis dot(dp, axis) blurK
  }
  float s = 0.999 * g0.z;
  float x0 = s * max(quadDist(vec2(0.0), W) - 1e-6, 0.0);
  float x1 = s * max(quadDist(g1.xy, W) - 1e-6, 0.0);
  float x2 = s * max(quadDist(g1.zw, W) - 1e-6, 0.0);
  float lobes = g0.w * (exp(-2.2 * x0 * x0) + 0.7 * exp(-3.0 * x1 * x1) + 0.6 * exp(-3.5 * x2 * x2)) +
                g2.x * exp(-1.6 * x0 * x0);
  return g0.z <= 0.0 || lobes > kLobeBound;  // 1 / szd of 0: no such bound
}
#endif
#endif

void main() {
  ivec2 c = ivec2(gl_FragCoord.xy);
#ifdef SHADOW_MASKS
  int ty = c.y - tilesY;
#else
  int ty = c.y;
#endif
  // The tile's rectangle in P space (uv with x times aspect); every pixel centre lies inside.
  vec2 lo = vec2(float(c.x), float(ty)) * tilePx / outSize;
  vec2 hi = min(vec2(float(c.x + 1), float(ty + 1)) * tilePx, outSize) / outSize;
  lo.x *= aspect;
  hi.x *= aspect;
  uint bits[4] = uint[4](0u, 0u, 0u, 0u);
#ifndef QUARTER_MASKS
#ifdef SHADOW_MASKS
  for (int i = 0; i < 96; ++i) {
#else
  uvec4 near = coarseTiles > 0 ? uvec4(texelFetch(coarseTex, c / max(coarseTiles, 1), 0)) : uvec4(0xFFFFFFu);
  int candidates = bitCount(near.x) + bitCount(near.y) + bitCount(near.z) + bitCount(near.w);
  for (int k = 0; k < candidates; ++k) {
    int ch = near.x != 0u ? 0 : (near.y != 0u ? 1 : (near.z != 0u ? 2 : 3));
    int i = 24 * ch + findLSB(near[ch]);
    near[ch] &= near[ch] - 1u;
#endif
#ifdef SHADOW_MASKS
    vec4 s = texelFetch(pieceTex, ivec2(i, kShadowRow), 0);
    float dx = max(max(lo.x - s.x, s.x - hi.x), 0.0);
    float dy = 5.0 * max(max(lo.y - 0.03, 0.03 - hi.y), 0.0);
    bool take = lo.y < 0.08 && s.z > kShadowFloor && dx * dx + dy * dy <= s.y * log(s.z / kShadowFloor);
#else
    bool take = discTakes(i, lo, hi);
#endif
    if (take) bits[i / 24] |= 1u << uint(i % 24);
  }
#endif
#if defined(GAS_LOBES) || defined(QUARTER_MASKS)
  // The lobes' bound, dearer, only for the pieces left: those of the discs' mask; for a quarter
  // of a tile (tilePx is then the quarter's side), the tests again over the quarter for the
  // pieces of its tile's mask.
#ifdef QUARTER_MASKS
  uvec4 left = uvec4(texelFetch(tileTex, c / 2, 0));
#else
  uvec4 left = uvec4(bits[0], bits[1], bits[2], bits[3]);
  bits = uint[4](0u, 0u, 0u, 0u);
#endif
  int pieces = maskCount(left);
  for (int k = 0; k < pieces; ++k) {
    int i = nextPiece(left);
#if defined(QUARTER_MASKS) && defined(GAS_LOBES)
    bool take = discTakes(i, lo, hi) && lobesTake(i, lo, hi);
#elif defined(QUARTER_MASKS)
    bool take = discTakes(i, lo, hi);
#else
    bool take = lobesTake(i, lo, hi);
#endif
    if (take) bits[i / 24] |= 1u << uint(i % 24);
  }
#endif
  mask = vec4(float(bits[0]), float(bits[1]), float(bits[2]), float(bits[3]));
}
)GLSL";

// Quads made from gl_VertexID over squares of 2 x 2 tiles: four tile quads per square and, in the
// copy draw (COPY_BLOCKS), a fifth quad over the whole square, used when none of its tiles has
// anything of the debris. The renderer pays for every triangle, so empty stretches of the picture
// cost one quad per square instead of four. A quad that is not drawn collapses to a point. Every
// pixel is drawn exactly once: by its tile's class, or by its square's quad.
const char* const kDebrisBlockVS = R"GLSL(
uniform sampler2D tileTex;
uniform ivec2 tiles;
uniform vec2 outSize;
uniform float tilePx;
uniform int shadowRows;  // tile rows with a shadow mask, from the bottom
uniform int blockClass;  // 0 nothing, 1 pieces, 2 shadow, 3 pieces and shadow
#ifndef COPY_BLOCKS
flat out vec4 pieceMask;
flat out vec4 shadowMask;
#endif
#ifdef QUARTER_MASKS
uniform sampler2D quarterTex;  // the masks of the tiles' quarters
flat out vec4 quarterMask0;    // lower left, lower right, upper left, upper right
flat out vec4 quarterMask1;
flat out vec4 quarterMask2;
flat out vec4 quarterMask3;
#endif
out vec2 uv;

const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 0.0),
                                 vec2(1.0, 1.0), vec2(0.0, 1.0));
#ifdef COPY_BLOCKS
const int kQuads = 5;
#else
const int kQuads = 4;
#endif

// 0 nothing, 1 pieces, 2 shadow, 3 both; the masks of the tile.
int tileClass(ivec2 tc, out vec4 pm, out vec4 sm) {
  pm = texelFetch(tileTex, tc, 0);
  sm = tc.y < shadowRows ? texelFetch(tileTex, ivec2(tc.x, tiles.y + min(tc.y, shadowRows - 1)), 0) : vec4(0.0);
  return (any(notEqual(pm, vec4(0.0))) ? 1 : 0) + (any(notEqual(sm, vec4(0.0))) ? 2 : 0);
}

void main() {
  int q = gl_VertexID / 6;
  int v = gl_VertexID - 6 * q;
  int square = q / kQuads;
  int part = q - kQuads * square;
  int squaresX = (tiles.x + 1) / 2;
  ivec2 first = 2 * ivec2(square % squaresX, square / squaresX);  // the square's lower left tile
  vec4 pm, sm;
#ifdef COPY_BLOCKS
  bool allEmpty = true;
  bool ownEmpty = false;
  for (int k = 0; k < 4; ++k) {
    ivec2 tc = first + ivec2(k & 1, k >> 1);
    if (tc.x < tiles.x && tc.y < tiles.y) {
      bool empty = tileClass(tc, pm, sm) == 0;
      allEmpty = allEmpty && empty;
      if (k == part) ownEmpty = empty;
    }
  }
  bool draw = part == 4 ? allEmpty : ownEmpty && !allEmpty;
  vec2 lo = part == 4 ? vec2(first) : vec2(first + ivec2(part & 1, part >> 1));
  vec2 size = part == 4 ? vec2(2.0) : vec2(1.0);
#else
  ivec2 tc = first + ivec2(part & 1, part >> 1);
  bool draw = tc.x < tiles.x && tc.y < tiles.y && tileClass(tc, pm, sm) == blockClass;
  pieceMask = pm;
  shadowMask = sm;
#ifdef QUARTER_MASKS
  ivec2 qc = 2 * min(tc, tiles - 1);
  quarterMask0 = texelFetch(quarterTex, qc, 0);
  quarterMask1 = texelFetch(quarterTex, qc + ivec2(1, 0), 0);
  quarterMask2 = texelFetch(quarterTex, qc + ivec2(0, 1), 0);
  quarterMask3 = texelFetch(quarterTex, qc + ivec2(1, 1), 0);
#endif
  vec2 lo = vec2(tc);
  vec2 size = vec2(1.0);
#endif
  vec2 px = min((lo + kCorners[v] * size) * tilePx, outSize);
  uv = px / outSize;
  gl_Position = draw ? vec4(px / outSize * 2.0 - 1.0, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
)GLSL";

// Tiles with nothing of the debris: the effect picture as a valid premultiplied colour, nothing
// else, so that the renderer can run it as a plain copy.
const char* const kDebrisCopyFS = R"GLSL(
uniform sampler2D fxTex;
uniform vec4 viewRect;  // the output in window pixels: x, y, width, height
in vec2 uv;
out vec4 fragColor;
void main() {
#ifdef SAME_SIZE
  // The effect picture has the output's size: its texel at this pixel is what filtering at the
  // texel's centre returns, read once instead of four times.
  vec4 f = texelFetch(fxTex, ivec2(gl_FragCoord.xy - viewRect.xy), 0);
#else
  vec4 f = textureLod(fxTex, uv, 0.0);
#endif
  float a = clamp(f.a, 0.0, 1.0);
  fragColor = vec4(clamp(f.rgb, vec3(0.0), vec3(a)), a);
}
)GLSL";

// The blocks' fragment program; WITH_PIECES and WITH_SHADOW switch its two loops in.
const char* const kDebrisBlockMain = R"GLSL(
uniform vec4 viewRect;  // the output in window pixels: x, y, width, height
#ifdef WITH_PIECES
flat in vec4 pieceMask;
#endif
#ifdef QUARTER_MASKS
// The pieces are walked by the mask of the pixel's quarter of its tile: the software renderer
// shades a block of pixels for as many pieces as the most of its pixels need, so a smaller area
// with its own mask shades fewer.
flat in vec4 quarterMask0;
flat in vec4 quarterMask1;
flat in vec4 quarterMask2;
flat in vec4 quarterMask3;
uniform float tilePx;
#endif
#ifdef WITH_SHADOW
flat in vec4 shadowMask;
#endif
out vec4 fragColor;

// The piece pass's Look rows and shadow row, copied into a uniform buffer: row r of piece i is
// lookRows[96 r + i]. A uniform read costs the software renderer far less than a texel fetch.
// The rows a shape does not use are never read.
layout(std140) uniform Looks { vec4 lookRows[96 * kBufferRows]; };
Look cachedLook(int i) {
  return lookFromRows(lookRows[i], lookRows[96 + i], lookRows[192 + i], lookRows[288 + i], lookRows[384 + i],
                      lookRows[480 + i], lookRows[576 + i], lookRows[672 + i], lookRows[768 + i]);
}

void main() {
  vec2 uv = (gl_FragCoord.xy - viewRect.xy) / viewRect.zw;
  vec2 P = vec2(uv.x * aspect, uv.y);
  vec4 f = textureLod(fxTex, uv, 0.0);
  Layers L = Layers(vec4(0.0), vec4(0.0), vec3(0.0), vec3(0.0));
  float shadow = 0.0;
#ifdef WITH_SHADOW
  uvec4 shadowLeft = uvec4(shadowMask);
  int shadows = maskCount(shadowLeft);
  // The largest amp exp(-d) is exp of the largest log(amp) - d: one exponential per pixel.
  float best = -1e30;
  for (int k = 0; k < shadows; ++k) {
    vec4 s = lookRows[96 * kShadowRow + nextPiece(shadowLeft)];
    vec2 sp = vec2(P.x - s.x, 5.0 * (P.y - 0.03));
    best = max(best, s.w - dot(sp, sp) / s.y);
  }
  shadow = exp(best);
  if (uv.y >= 0.08) shadow = 0.0;
#endif
#ifdef WITH_PIECES
  vec3 env = roomEnv(uv);
  vec3 floorC = floorColour(uv, env);
#ifdef QUARTER_MASKS
  ivec2 quarter = (ivec2(gl_FragCoord.xy - viewRect.xy) / int(0.5 * tilePx)) & 1;
  uvec4 pieceLeft = uvec4(quarter.y == 0 ? (quarter.x == 0 ? quarterMask0 : quarterMask1)
                                         : (quarter.x == 0 ? quarterMask2 : quarterMask3));
#else
  uvec4 pieceLeft = uvec4(pieceMask);
#endif
  int pieces = maskCount(pieceLeft);
  for (int k = 0; k < pieces; ++k) {
    int i = nextPiece(pieceLeft);
    Look look = cachedLook(i);
#if SHAPE == 4
    shadeGas(i, look, P, L);
#else
    if (length(P - look.cp) > look.ext) continue;
    shadeLook(i, look, P, env, floorC, L);
#endif
  }
#endif
  fragColor = composeDebris(f, L, shadow);
}
)GLSL";

std::string BlockVS() { return DebrisProgramHeader({}) + kDebrisBlockVS; }
std::string QuarterBlockVS() { return DebrisProgramHeader({"QUARTER_MASKS"}) + kDebrisBlockVS; }
std::string CopyVS() { return DebrisProgramHeader({"COPY_BLOCKS"}) + kDebrisBlockVS; }

// A GLSL float literal that reads back as v.
std::string FloatLiteral(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  std::string s = text;
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

// The debris GLSL the block programs draw from.
std::string BlockLibrary() {
  return std::string(kDebrisHashGLSL) + kDebrisPieceGLSL + kDebrisShadeGLSL + kMaskBitsGLSL;
}

// The block program text for one material row: its shape and its numbers as constants.
std::string BlockText(int row, std::initializer_list<const char*> defines) {
  const DebrisMaterial& m = kDebrisMaterials[row];
  std::string text = DebrisProgramHeader(defines);
  text += RowDefines();
  text += "#define SHAPE " + std::to_string(m.mShape) + "\n#define MATERIAL_CONSTANTS\n";
  const std::pair<const char*, float> values[] = {
      {"mLife", m.mLife},         {"mStretch", m.mStretch}, {"mExpand", m.mExpand}, {"mTwinkle", m.mTwinkle},
      {"mAdditive", m.mAdditive}, {"mQuant", m.mQuant},     {"mFlutA", m.mFlutA},   {"mFlutW", m.mFlutW}};
  for (const auto& [name, value] : values)
    text += std::string("const float ") + name + " = " + FloatLiteral(value) + ";\n";
  // The other shapes' branches would be parsed only to be dropped.
  return text + ReachableFrom(fxshaders::KeepBranchesFor(BlockLibrary(), "shape", m.mShape),
                              fxshaders::KeepBranchesFor(kDebrisBlockMain, "shape", m.mShape));
}

// The shadow-only and whole-picture programs draw no piece: any material will do.
std::string BlockText(std::initializer_list<const char*> defines) {
  return DebrisProgramHeader(defines) + RowDefines() + ReachableFrom(BlockLibrary(), kDebrisBlockMain);
}

const char* const kPassUniforms[] = {"s0Tex", "s1Tex", "s2Tex", "s3Tex", "pieceTex", "tileTex", "coarseTex", "coarseTiles",
                                     "outSize", "tilePx", "tiles", "tilesY", "shadowRows", "blockClass",
                                     "quarterTex", nullptr};

void LookUpUniforms(ffglex::FFGLShader& s) {
  for (const char* const* n = kDebrisUniformNames; *n; ++n) s.FindUniform(*n);
  for (const char* const* n = kPassUniforms; *n; ++n) s.FindUniform(*n);
  const GLuint block = glGetUniformBlockIndex(s.GetGLID(), "Looks");
  if (block != GL_INVALID_INDEX) glUniformBlockBinding(s.GetGLID(), block, kLooksBinding);
}

}  // namespace

bool DebrisTiles::Compile() {
  if (ready_) return true;
  bool ok = piecePass_.Compile(kFullscreenVS,
                               DebrisProgramHeader({}) + RowDefines() +
                                   ReachableFrom(std::string(kDebrisHashGLSL) + kDebrisPieceGLSL + kDebrisShadeGLSL,
                                                 kDebrisPieceMain)) &&
            tilePass_.Compile(kFullscreenVS, DebrisProgramHeader({}) + RowDefines() + kDebrisTileFS) &&
            gasTilePass_.Compile(kFullscreenVS, DebrisProgramHeader({"GAS_LOBES"}) + RowDefines() + kMaskBitsGLSL +
                                                    kDebrisTileFS) &&
            gasQuarterPass_.Compile(kFullscreenVS, DebrisProgramHeader({"GAS_LOBES", "QUARTER_MASKS"}) + RowDefines() +
                                                       kMaskBitsGLSL + kDebrisTileFS) &&
            quarterPass_.Compile(kFullscreenVS,
                                 DebrisProgramHeader({"QUARTER_MASKS"}) + RowDefines() + kMaskBitsGLSL + kDebrisTileFS) &&
            shadowTilePass_.Compile(kFullscreenVS,
                                    DebrisProgramHeader({"SHADOW_MASKS"}) + RowDefines() + kDebrisTileFS) &&
            copyBlocks_.CompileSharingVertexStage(CopyVS(), DebrisProgramHeader({}) + kDebrisCopyFS) &&
            copySameSizeBlocks_.CompileSharingVertexStage(CopyVS(), DebrisProgramHeader({"SAME_SIZE"}) + kDebrisCopyFS) &&
            shadowBlocks_.Compile(BlockVS(), BlockText({"WITH_SHADOW"})) &&
            copyWhole_.Compile(kFullscreenVS, BlockText({}));
  for (int r = 0; ok && r < kRows; ++r) {
    ok = pieceBlocks_[r].CompileSharingVertexStage(QuarterBlockVS(), BlockText(r, {"WITH_PIECES", "QUARTER_MASKS"})) &&
         bothBlocks_[r].CompileSharingVertexStage(QuarterBlockVS(), BlockText(r, {"WITH_PIECES", "WITH_SHADOW", "QUARTER_MASKS"}));
  }
  ok = ok && pieceTarget_.Initialise(96, kPieceRows, GL_RGBA32F);
  if (ok) {
    glGenVertexArrays(1, &vao_);
    ffglex::Counters().buffersCreated++;
    ok = vao_ != 0;
  }
  GLint maxBlock = 0;
  glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &maxBlock);
  if (ok && maxBlock >= kBufferBytes) {
    glGenBuffers(1, &lookBuffer_);
    ffglex::Counters().buffersCreated++;
    ok = lookBuffer_ != 0;
    if (ok) {
      ffglex::ScopedBufferBinding buffer(GL_PIXEL_PACK_BUFFER, lookBuffer_);
      glBufferData(GL_PIXEL_PACK_BUFFER, kBufferBytes, nullptr, GL_STREAM_COPY);
    }
  } else {
    ok = false;
  }
  if (!ok) {
    Release();
    return false;
  }
  for (ffglex::FFGLShader* s : {&piecePass_, &tilePass_, &gasTilePass_, &gasQuarterPass_, &quarterPass_, &shadowTilePass_,
                                &copyBlocks_, &copySameSizeBlocks_, &shadowBlocks_, &copyWhole_})
    LookUpUniforms(*s);
  for (int r = 0; r < kRows; ++r) {
    LookUpUniforms(pieceBlocks_[r]);
    LookUpUniforms(bothBlocks_[r]);
  }
  ready_ = true;
  return true;
}

void DebrisTiles::Release() {
  for (ffglex::FFGLShader* s : {&piecePass_, &tilePass_, &gasTilePass_, &gasQuarterPass_, &quarterPass_, &shadowTilePass_,
                                &copyBlocks_, &copySameSizeBlocks_, &shadowBlocks_, &copyWhole_})
    s->FreeGLResources();
  for (int r = 0; r < kRows; ++r) {
    pieceBlocks_[r].FreeGLResources();
    bothBlocks_[r].FreeGLResources();
  }
  pieceTarget_.Release();
  tileTarget_.Release();
  quarterTarget_.Release();
  coarseTarget_.Release();
  if (vao_ != 0 && !ffglex::ForgettingGLNames()) glDeleteVertexArrays(1, &vao_);
  vao_ = 0;
  if (lookBuffer_ != 0 && !ffglex::ForgettingGLNames()) glDeleteBuffers(1, &lookBuffer_);
  lookBuffer_ = 0;
  ready_ = false;
}

// The blocks' and the quarters' targets are made with the tile target for every material, so
// that switching to gas makes nothing in that frame; they are small.
bool DebrisTiles::EnsureTileTarget(int tilesX, int tilesY, int rows) {
  const int coarseX = (tilesX + kCoarseTiles - 1) / kCoarseTiles;
  const int coarseY = (rows + kCoarseTiles - 1) / kCoarseTiles;
  if (tileTarget_.Exists() && tileTarget_.GetWidth() == tilesX && tileTarget_.GetHeight() == rows &&
      coarseTarget_.Exists() && coarseTarget_.GetWidth() == coarseX && coarseTarget_.GetHeight() == coarseY &&
      quarterTarget_.Exists() && quarterTarget_.GetHeight() == 2 * tilesY)
    return true;
  tileTarget_.Release();
  coarseTarget_.Release();
  quarterTarget_.Release();
  return tileTarget_.Initialise(tilesX, rows, GL_RGBA32F) && coarseTarget_.Initialise(coarseX, coarseY, GL_RGBA32F) &&
         quarterTarget_.Initialise(2 * tilesX, 2 * tilesY, GL_RGBA32F);
}

void DebrisTiles::DrawWholeCopy(const ffglex::FFGLScreenQuad& quad, const DebrisCompositeInputs& in,
                                const GLint view[4]) {
  SetDebrisUniforms(copyWhole_, in, view);
  ffglex::ScopedShaderBinding program(copyWhole_);
  ffglex::Scoped2DTextureBinding fx(0, in.fxTex);
  copyWhole_.Set("fxTex", 0);
  quad.Draw();
}

void DebrisTiles::Draw(const ffglex::FFGLScreenQuad& quad, const DebrisCompositeInputs& in) {
  if (!ready_) return;
  GLint view[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, view);
  if (view[2] <= 0 || view[3] <= 0) return;
  const int tilesX = (view[2] + kTilePx - 1) / kTilePx;
  const int tilesY = (view[3] + kTilePx - 1) / kTilePx;
  // Tile rows starting below 8 % of the height, one more for rounding; the tile pass tests again.
  const int shadowRows = std::min(tilesY, static_cast<int>(0.08 * view[3] / kTilePx) + 2);
  const std::ptrdiff_t row = in.material - kDebrisMaterials;
  const bool tableRow = in.material != nullptr && row >= 0 && row < kRows;
  const bool sameSize = in.fxWidth == view[2] && in.fxHeight == view[3];
  const bool pictureThere = in.outputHoldsPicture && sameSize;
  if (!tableRow || !EnsureTileTarget(tilesX, tilesY, tilesY + shadowRows)) {
    if (!pictureThere) DrawWholeCopy(quad, in, view);
    return;
  }
  const int squares = ((tilesX + 1) / 2) * ((tilesY + 1) / 2);
  const float outW = static_cast<float>(view[2]);
  const float outH = static_cast<float>(view[3]);

  // 1. Every piece's screen terms, once.
  {
    SetDebrisUniforms(piecePass_, in, view);
    ffglex::ScopedFBOBinding target(pieceTarget_.GetGLID());
    ffglex::ScopedViewport viewport(0, 0, 96, kPieceRows);
    ffglex::ScopedShaderBinding program(piecePass_);
    ffglex::Scoped2DTextureBinding s0(0, in.stageTex[0]);
    ffglex::Scoped2DTextureBinding s1(1, in.stageTex[1]);
    ffglex::Scoped2DTextureBinding s2(2, in.stageTex[2]);
    ffglex::Scoped2DTextureBinding s3(3, in.stageTex[3]);
    ffglex::Scoped2DTextureBinding atlas(4, in.atlasTex);
    piecePass_.Set("atlasTex", 4);
    piecePass_.Set("s0Tex", 0);
    piecePass_.Set("s1Tex", 1);
    piecePass_.Set("s2Tex", 2);
    piecePass_.Set("s3Tex", 3);
    quad.Draw();
    // The rows the block programs read, into their uniform buffer.
    ffglex::ScopedBufferBinding buffer(GL_PIXEL_PACK_BUFFER, lookBuffer_);
    ffglex::ScopedPackState pack;
    glReadPixels(0, 0, 96, kBufferRows, GL_RGBA, GL_FLOAT, nullptr);
  }
  // 2. Which pieces can touch each block of tiles, then each tile, and whose shadow can reach
  // each tile of the shadow rows.
  const bool gas = in.material->mShape == 4;
  {
    ffglex::Scoped2DTextureBinding pieces(0, pieceTarget_.GetTextureID());
    ffglex::FFGLShader* pieceMasks = gas ? &gasTilePass_ : &tilePass_;
    for (int step = 0; step < 3; ++step) {
      const bool coarse = step == 0, shadows = step == 2;
      // The blocks take every piece whose disc meets them, so they hold whatever a tile's test
      // (the gas lobes' too, which only leaves pieces out) can keep.
      ffglex::FFGLShader& s = shadows ? shadowTilePass_ : (coarse ? tilePass_ : *pieceMasks);
      ffglex::ScopedFBOBinding target(coarse ? coarseTarget_.GetGLID() : tileTarget_.GetGLID());
      ffglex::ScopedViewport viewport(0, shadows ? tilesY : 0, coarse ? coarseTarget_.GetWidth() : tilesX,
                                      coarse ? coarseTarget_.GetHeight() : (shadows ? shadowRows : tilesY));
      // While the blocks are made, the unit of their masks holds the piece rows: never the
      // texture being drawn.
      ffglex::Scoped2DTextureBinding blocks(1, coarse ? pieceTarget_.GetTextureID() : coarseTarget_.GetTextureID());
      ffglex::ScopedShaderBinding program(s);
      s.Set("pieceTex", 0);
      s.Set("coarseTex", 1);
      s.Set("coarseTiles", coarse ? 0 : kCoarseTiles);
      s.Set("outSize", outW, outH);
      s.Set("tilePx", static_cast<float>(coarse ? kTilePx * kCoarseTiles : kTilePx));
      s.Set("tilesY", tilesY);
      s.Set("aspect", in.aspect);
      quad.Draw();
    }
  }
  // 2b. The masks of each tile's quarters, from the pieces of the tile's mask.
  {
    ffglex::FFGLShader& s = gas ? gasQuarterPass_ : quarterPass_;
    ffglex::ScopedFBOBinding target(quarterTarget_.GetGLID());
    ffglex::ScopedViewport viewport(0, 0, 2 * tilesX, 2 * tilesY);
    ffglex::Scoped2DTextureBinding pieces(0, pieceTarget_.GetTextureID());
    ffglex::Scoped2DTextureBinding masks(1, tileTarget_.GetTextureID());
    ffglex::ScopedShaderBinding program(s);
    s.Set("pieceTex", 0);
    s.Set("tileTex", 1);
    s.Set("outSize", outW, outH);
    s.Set("tilePx", 0.5f * kTilePx);
    s.Set("aspect", in.aspect);
    quad.Draw();
  }
  // 3. The tiles, one draw per class, into the bound framebuffer.
  ffglex::ScopedVAOBinding vertexArray(vao_);
  ffglex::Scoped2DTextureBinding fx(0, in.fxTex);
  ffglex::Scoped2DTextureBinding atlas(1, in.atlasTex);
  ffglex::Scoped2DTextureBinding tileMasks(3, tileTarget_.GetTextureID());
  ffglex::Scoped2DTextureBinding quarterMasks(2, quarterTarget_.GetTextureID());
  ffglex::ScopedUniformBufferBase looks(kLooksBinding, lookBuffer_);
  ffglex::FFGLShader* programs[4] = {sameSize ? &copySameSizeBlocks_ : &copyBlocks_, &pieceBlocks_[row],
                                     &shadowBlocks_, &bothBlocks_[row]};
  for (int blockClass = pictureThere ? 1 : 0; blockClass < 4; ++blockClass) {
    ffglex::FFGLShader& s = *programs[blockClass];
    SetDebrisUniforms(s, in, view);
    s.Set("fxTex", 0);
    s.Set("atlasTex", 1);
    s.Set("tileTex", 3);
    s.Set("quarterTex", 2);
    s.SetInt2("tiles", tilesX, tilesY);
    s.Set("outSize", outW, outH);
    s.Set("tilePx", static_cast<float>(kTilePx));
    s.Set("shadowRows", shadowRows);
    s.Set("blockClass", blockClass);
    ffglex::ScopedShaderBinding program(s);
    const int quadsPerSquare = blockClass == 0 ? 5 : 4;
    glDrawArrays(GL_TRIANGLES, 0, 6 * quadsPerSquare * squares);
  }
}

}  // namespace fx
