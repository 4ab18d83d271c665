#include "effects/CellMarkerShader.h"

namespace fx {

// Three pieces, joined by the compiler: the helper section shared by the XEMA effects, the box
// geometry, and the entry point. Kept as separate literals so that no single literal grows past
// the length some compilers accept.
const char* const kCellMarkerShader =
R"GLSL(
// XEMA helpers

// Top of every XEMA entry point: picture coordinate, P space, texel size, the input pixel
// (premultiplied s4, straight s, alpha a) and its luma.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = s4.a > 1e-4 ? s4.rgb / s4.a : vec3(0.0); float L = luma(s);

vec3 S(vec2 p) { return srcRGB(p); }

// Blends the effect's straight colour and coverage with the input by Mix, after the body volume
// lighting, and returns a valid premultiplied pixel.
vec4 finish(vec3 col, float alpha, vec2 uv)
{
    vec4 o = srcPM(uv);
    vec3 inp = o.a > 1e-4 ? o.rgb / o.a : vec3(0.0);
    vec3 rgb = mix(inp, clamp(vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0), Mix);
    float aa = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
    return safePM(vec4(rgb * aa, aa));
}

float LU(vec2 p) { return luma(srcRGB(p)); }

// Step counter: advances r times per second.
float tick(float r) { return floor(time * r); }

// Film grain around zero, new every frame.
float grain(float amt)
{
    return (hash21(gl_FragCoord.xy + fract(13.7 * time) * 97.0) - 0.5) * amt;
}

vec3 rgb2hsv(vec3 c)
{
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    float e = 1.0e-10;
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);
}

vec3 hsv2rgb(vec3 c)
{
    vec3 k = clamp(abs(fract(c.x + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0, 0.0, 1.0);
    return c.z * mix(vec3(1.0), k, c.y);
}

vec3 hueRGB(float h, float sat) { return hsv2rgb(vec3(fract(h), sat, 1.0)); }

float contrastF(float v, float c) { return clamp((v - 0.5) * (1.0 + 2.0 * c) + 0.5, 0.0, 1.0); }

// Sobel gradient length of the input luma, taps r pixels apart.
float edgeMag(vec2 uv, float r)
{
    vec2 d = r / resolution;
    float tl = LU(uv + vec2(-d.x, d.y));
    float tc = LU(uv + vec2(0.0, d.y));
    float tr = LU(uv + d);
    float ml = LU(uv - vec2(d.x, 0.0));
    float mr = LU(uv + vec2(d.x, 0.0));
    float bl = LU(uv - d);
    float bc = LU(uv - vec2(0.0, d.y));
    float br = LU(uv + vec2(d.x, -d.y));
    float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
    float gy = (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br);
    return length(vec2(gx, gy));
}

// Soft blur of radius r pixels: the centre, and eight directions at full and half radius.
vec3 blurR(vec2 uv, float r)
{
    vec2 pix = r / resolution;
    vec3 acc = 2.0 * S(uv);
    for (int i = 0; i < 8; ++i) {
        float ang = 0.785398 * float(i) + 0.39;
        vec2 d = vec2(cos(ang), sin(ang)) * pix;
        acc += S(uv + d) + 1.5 * S(uv + 0.5 * d);
    }
    return acc / 22.0;
}

// Cellular noise: distances to the nearest and second-nearest feature point.
vec2 vor(vec2 q)
{
    vec2 n = floor(q);
    float d1 = 9.0;
    float d2 = 9.0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            vec2 c = n + vec2(float(i), float(j));
            float d = length(q - (c + hash22(c)));
            if (d < d1) {
                d2 = d1;
                d1 = d;
            } else if (d < d2) {
                d2 = d;
            }
        }
    }
    return vec2(d1, d2);
}

// end XEMA helpers
)GLSL"
R"GLSL(
// Distance from p to the segment a..b.
float sdSeg(vec2 p, vec2 a, vec2 b)
{
    vec2 pa = p - a;
    vec2 ba = b - a;
    float t = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-8), 0.0, 1.0);
    return length(pa - t * ba);
}

// Corners lo, hi and the three random draws h of the box that cell id (cells of size cs in P
// space) holds at layout step tk, if it holds one. Boxes are tall: they stay inside their own
// column and reach at most into the cells above and below.
void boxShape(vec2 id, float cs, float tk, out vec2 lo, out vec2 hi, out vec3 h)
{
    h = hash32(id + 0.13 * tk);
    vec2 ctr = (id + 0.5) * cs;
    vec2 sz = cs * vec2(0.32 + 0.35 * h.x, 0.7 + 0.9 * h.y) * 0.5;
    // A fixed shift per cell, the same at every layout step.
    vec2 off = (hash32(id + 5.0).xy - 0.5) * 0.3 * cs;
    lo = ctr + off - sz;
    hi = ctr + off + sz;
}

// Whether cell id holds a box at layout step tk. Only moving cells qualify, and of those the
// share Amount. Evaluated once per cell by the box table (effects/CellMarkerCells.cpp).
bool boxAt(vec2 id, float cs, float tk)
{
    if (hash32(id + 0.13 * tk).z > Amount) return false;
    if (motionAt(toUV((id + 0.5) * cs)).r < Threshold) return false;
    return true;
}

// The box table (effects/CellMarkerCells.h), CELL_SUB x CELL_SUB texels per cell: texel
// CELL_SUB t + j is part j of cell t + cellOrigin. Channels r and g: which of the 4 x 4 cells from
// one below-left to two above-right of the cell hold a box (bit (ox + 1) + 4 (oy + 1) for cell
// + (ox, oy), r the low 8 bits); b: which boxes of the 3 x 3 cells around it, with their join
// lines, can draw in that part (bit (ox + 1) + 3 (oy + 1)).
#define CELL_SUB 4
uniform sampler2D cellTable;
uniform vec2 cellOrigin;
)GLSL"
R"GLSL(
void main()
{
    SETUP
    float px = PX();
    float cs = Cell;
    float tk = tick(Rate);
    vec2 id0 = floor(P / cs);

    // The scene outside the boxes: desaturated and darkened by up to 15 %.
    vec4 res = outPM(mix(s, vec3(luma(s)), Desat) * (1.0 - 0.15 * Desat), a);

#ifndef FX_QUIET_BLOCK
    // (Left out in blocks where the box table shows no box that can draw in any pixel.)
    // The boxes that can touch this pixel belong to the 3 x 3 cells around id0, and those join
    // lines to their right and upper-right neighbours: 4 x 4 cells from id0 - 1 in all. The
    // table's texel for the part of cell id0 the pixel lies in says which of those cells hold a
    // box (has, bit (ox + 1) + 4 (oy + 1)) and which boxes of the 3 x 3 cells draw anything in
    // that part (todo, bit (ox + 1) + 3 (oy + 1)); the others change no pixel there.
    ivec2 part = clamp(ivec2((P / cs - id0) * float(CELL_SUB)), ivec2(0), ivec2(CELL_SUB - 1));
    ivec2 tc = clamp(ivec2(id0 - cellOrigin) * CELL_SUB + part, ivec2(0), textureSize(cellTable, 0) - 1);
    ivec3 bits = ivec3(texelFetch(cellTable, tc, 0).rgb + 0.5);
    int has = bits.x | (bits.y << 8);
    int todo = bits.z;

    // Later cells draw over earlier ones: rows bottom to top, each row left to right. Only the
    // boxes marked in todo are visited, lowest bit first, so pixels far from any box skip the
    // drawing altogether.
    while (todo != 0) {
        int b = findLSB(todo);
        todo &= todo - 1;
        int k = b % 3 + 4 * (b / 3);
        vec2 lo;
        vec2 hi;
        vec3 h;
        boxShape(id0 + vec2(float(k % 4 - 1), float(k / 4 - 1)), cs, tk, lo, hi, h);
        vec2 cen = 0.5 * (lo + hi);

        // Lines to the right neighbour's box, then to the upper-right one's.
        for (int n = 0; n < 2; ++n) {
            int kn = k + (n == 0 ? 1 : 5);
            if ((has & (1 << kn)) != 0) {
                vec2 nlo;
                vec2 nhi;
                vec3 nh;
                boxShape(id0 + vec2(float(kn % 4 - 1), float(kn / 4 - 1)), cs, tk, nlo, nhi, nh);
                float ld = sdSeg(P, cen, 0.5 * (nlo + nhi));
                res = mix(res, vec4(1.0), (1.0 - smoothstep(0.0, 1.1 * px, ld)) * Lines * 0.8);
            }
        }

        // Fill, strictly inside the box. s is the straight input colour at uv.
        if (all(greaterThan(P, lo)) && all(lessThan(P, hi))) {
            vec3 fc;
            if (h.x < 0.7 * Mono) {
                fc = vec3(smoothstep(0.25, 0.75, luma(s)));
            } else if (h.x < 0.8) {
                // Glitch blocks of 4 x 4 pixels, new colours at every layout step.
                vec2 q = floor(P / (4.0 * px)) + 0.37 * tk;
                vec3 hn = hash32(q + 50.0 * h.yz);
                vec3 pal = hn.x < 0.3 ? vec3(1.0, 0.25, 0.8)
                         : hn.x < 0.55 ? vec3(0.35, 1.0, 0.4)
                         : hn.x < 0.75 ? vec3(0.3, 0.6, 1.0)
                         : vec3(1.0, 0.95, 0.3);
                fc = mix(s, pal * (0.5 + 0.7 * hn.y), Glitch);
            } else {
                // Four levels per channel, then a violet tint.
                fc = clamp(floor(3.0 * s + 0.5) / 3.0 * vec3(1.3, 0.8, 1.4), 0.0, 1.0);
            }
            res = mix(res, vec4(fc, 1.0), Fill);
        }

        // Border, 1.2 pixels either side of each edge, each edge reaching one pixel past
        // the corners.
        vec2 e = min(abs(P - lo), abs(P - hi));
        bool sideX = e.x <= 1.2 * px && P.y >= lo.y - px && P.y <= hi.y + px;
        bool sideY = e.y <= 1.2 * px && P.x >= lo.x - px && P.x <= hi.x + px;
        if (sideX || sideY) res = vec4(1.0);
    }
#endif

    vec3 col = res.a > 1e-4 ? clamp(res.rgb / res.a, 0.0, 1.0) : vec3(0.0);
    fragColor = finish(col, res.a, uv);
}
)GLSL";

}  // namespace fx
