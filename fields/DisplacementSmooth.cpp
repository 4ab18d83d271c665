// Spring state smoothing within each moving body. The physics program runs one spring per field
// texel, forced by that texel's own acceleration; over a moving body the velocity estimate
// differs from texel to texel (a textured body, swinging limbs, a soft key), so neighbouring
// springs swing out of step and a body displaced by them bends and stretches. After the physics
// draw, the spring state of every texel (displacement and spring velocity alike) is replaced by
// its mean over the moving body around it, and drawn back into the physics and spring-state
// targets that the physics program read this frame: the next frame's springs start from it, so
// within a body they are one spring.
//
// Two steps. First, blocks of 32 x 32 texels sum the state weighted by how much each texel
// belongs to a moving body, and that weight itself, into two small targets (one for the
// displacement, one for the spring velocity) in one draw that reads each texel once. In "Person" scope the soft mask says where the
// bodies are; in "Full Frame" scope, where the mask covers everything, only the parts that move
// count. The sums are spread over 7 x 7 blocks (binomial weights, a standard deviation of about
// 40 texels), and every texel takes the weighted mean read between block centres: a window larger
// than a person in the field, so that head, coat and legs share one mean.
//
// Displacement and spring velocity are averaged with the same weights, so a body's mean spring
// keeps the spring's own frequency and damping, and a uniform state passes unchanged. Texels
// outside a body do not count in any mean, so a body's swing does not leak away into them; they
// take the mean of the bodies around them (the room a displaced body needs), fading to their
// own state (in "Person" scope to zero) where the bodies cover too little of the window.
// Velocity, soft mask and luma are copied through unchanged, and a zero state (Inertia 0) stays
// zero.
#include "fields/DisplacementSmooth.h"

#include "fields/FieldPass.h"
#include "fields/FieldShaders.h"
#include "host/Scoped.h"
#include "shaders/Passes.h"

namespace fx {

namespace {
constexpr int kBlock = 32;       // field texels per block side
constexpr int kCoverBlock = 8;   // field texels per block side, for the nearness to a body
constexpr int kBinPx = 64;       // the software rasterizer's tile side: one thread draws a tile

// The block sums are few pixels with long loops each. Drawn as one small rectangle they lie in
// one tile of the rasterizer and run on one thread, so a sums target that fits in one tile
// stores its rows from `split` on `gap` rows higher, in the next tile row, and is drawn in two
// halves that run at once. The arithmetic per block is the same; readers map a block's row to
// the stored row.
struct SumLayout {
  int rows = 0;   // blocks down
  int split = 0;  // first row stored higher (rows: none)
  int gap = 0;    // how much higher
  int StoredRows() const { return rows + gap; }
};

// Rows as they are.
SumLayout PlainLayout(int rows) {
  SumLayout l;
  l.rows = rows;
  l.split = rows;
  return l;
}

SumLayout LayoutFor(int cols, int rows) {
  SumLayout l = PlainLayout(rows);
  if (cols <= kBinPx && rows >= 2 && rows <= kBinPx) {
    l.split = (rows + 1) / 2;
    l.gap = kBinPx - l.split;
  }
  return l;
}
// Draws the block sums into fbo, in the two halves of the layout when it has them.
void DrawSums(const ffglex::FFGLScreenQuad& quad, ffglex::FFGLShader& program, GLuint fbo,
              int cols, const SumLayout& l, GLuint tex0, GLuint tex1) {
  program.Set("rowShift", 0);
  DrawFieldPass(quad, program, fbo, cols, l.split, tex0, tex1);
  if (l.split >= l.rows) return;
  program.Set("rowShift", l.gap);
  DrawFieldPassAt(quad, program, fbo, 0, l.split + l.gap, cols, l.rows - l.split, tex0, tex1);
}

// Tells a program that reads a sums target its layout.
void SetLayout(ffglex::FFGLShader& program, const SumLayout& l) {
  program.Set("rows", l.rows);
  program.Set("split", l.split);
  program.Set("gap", l.gap);
}
}  // namespace

// One block, in one draw for both halves of the state: output 0 (weighted mean of the
// displacement, mean weight, mean speed), output 1 the same with the spring velocity. The 8 x 8
// blocks use output 0 only.
const char* const kBodySumFS = "#version 410 core\n"
  "layout(location = 0) out vec4 sumD;\n"
  "layout(location = 1) out vec4 sumV;\n"
  "uniform sampler2D physTex;\n"
  "uniform sampler2D springTex;\n"
  "uniform float speedGate;   // 1: only the parts that move belong to a body\n"
  "uniform vec2 gate;         // speeds (uv per second) from which a texel starts and fully moves\n"
  "uniform float persist;     // 1: what belongs to a body is read from memberTex\n"
  "uniform sampler2D memberTex;\n"
  "uniform vec2 memberScale;  // field texel to memberTex uv\n"
  "uniform int block;         // field texels per block side\n"
  "uniform int rowShift;      // stored row minus block row in this half of the draw\n" R"(
// How much a texel belongs to a moving body.
float member(vec4 P, vec4 S, ivec2 t) {
  if (persist > 0.5) return S.b * texture(memberTex, (vec2(t) + 0.5) * memberScale).r;
  return S.b * mix(1.0, smoothstep(gate.x, gate.y, length(P.rg)), speedGate);
}

void main() {
  ivec2 last = textureSize(physTex, 0) - 1;
  ivec2 t0 = block * (ivec2(gl_FragCoord.xy) - ivec2(0, rowShift));
  vec2 sumd = vec2(0.0), sumv = vec2(0.0);
  float wsum = 0.0, speed = 0.0;
  for (int y = 0; y < block; ++y) {
    for (int x = 0; x < block; ++x) {
      ivec2 t = t0 + ivec2(x, y);
      if (t.x > last.x || t.y > last.y) continue;  // the last blocks reach past the field
      vec4 P = texelFetch(physTex, t, 0);
      vec4 S = texelFetch(springTex, t, 0);
      float w = member(P, S, t);
      sumd += w * P.ba;
      sumv += w * S.rg;
      wsum += w;
      speed += length(P.rg);
    }
  }
  float n = float(block * block);
  sumD = vec4(sumd / n, wsum / n, speed / n);
  sumV = vec4(sumv / n, wsum / n, speed / n);
}
)";

// The block sums spread over 7 x 7 blocks with binomial weights; blocks beyond the edge repeat
// the edge block, as a clamped read would.
const char* const kBodySpreadFS = R"(#version 410 core
out vec4 fragColor;
uniform sampler2D sums;
uniform int rows, split, gap;  // the layout of sums (SumLayout)
ivec2 stored(ivec2 t) { return ivec2(t.x, t.y < split ? t.y : t.y + gap); }
void main() {
  ivec2 last = ivec2(textureSize(sums, 0).x, rows) - 1;
  ivec2 c = ivec2(gl_FragCoord.xy);
  const float binomial[4] = float[4](20.0, 15.0, 6.0, 1.0);
  vec4 sum = vec4(0.0);
  for (int j = -3; j <= 3; ++j) {
    for (int i = -3; i <= 3; ++i) {
      ivec2 t = clamp(c + ivec2(i, j), ivec2(0), last);
      sum += binomial[abs(i)] * binomial[abs(j)] * texelFetch(sums, stored(t), 0);
    }
  }
  fragColor = sum / 4096.0;
}
)";

const char* const kDisplacementSmoothFS = "#version 410 core\n"
  "in vec2 uv;\n"
  "layout(location = 0) out vec4 springState;\n"
  "layout(location = 1) out vec4 physics;\n"
  "uniform sampler2D physTex;    // body velocity, displacement: as the physics program wrote them\n"
  "uniform sampler2D springTex;  // spring velocity, soft mask, luma: likewise\n"
  "uniform sampler2D sumD;       // block sums of the displacement, spread\n"
  "uniform sampler2D sumV;       // block sums of the spring velocity, spread\n"
  "uniform vec2 fieldToSum;      // field uv to block-sum uv\n"
  "uniform sampler2D cover;      // how much of the small blocks belongs to a body, spread\n"
  "uniform vec2 fieldToCover;    // field uv to cover uv\n"
  "uniform float nearOnly;       // 1: only the texels near a body take its mean\n" R"(
void main() {
  // The texel itself, fetched exactly: what is copied through keeps its value.
  vec4 P0 = texelFetch(physTex, ivec2(gl_FragCoord.xy), 0);
  vec4 S0 = texelFetch(springTex, ivec2(gl_FragCoord.xy), 0);
  // The texel's own state counts as much as a body covering a quarter of a percent of the
  // window, in proportion to its soft mask: outside the mask, far from any body, the state fades
  // to zero.
  const float own = 0.0025;
  vec4 sum = own * S0.b * vec4(P0.ba, S0.rg);
  float wsum = own * S0.b;
  // Read between block centres.
  vec2 c = uv * fieldToSum;
  vec4 d = texture(sumD, c);
  vec4 v = texture(sumV, c);
  // In "Full Frame" scope the still background around a moving body is not dragged along: the
  // body's mean reaches only as far as the body can be drawn displaced (0.02 uv, some ten
  // texels) and fades out over about as much again beyond, so the shift never changes by a
  // texel or more from one texel to the next. Texels beyond go to zero while a body moves near
  // them (the background a body has just left does not keep its swing), and keep their own state
  // once nothing moves (a body that stops rings out). How near a body is: the lasting body field
  // (below), spread over its neighbours.
  float near = mix(1.0, smoothstep(0.02, 0.2, texture(cover, uv * fieldToCover).r), nearOnly);
  sum += near * vec4(d.rg, v.rg);
  wsum += d.b;
  vec4 u = sum / max(wsum, own);
  springState = vec4(u.zw, S0.ba);
  physics = vec4(P0.rg, u.xy);
}
)";

// The lasting body field, one value per small block: how much of the block belongs to a body.
// A block where a body moves clearly belongs to it at once; a block that nothing moves in keeps
// what it had, so a body that stops and rings out stays a body; only a block beside a clearly
// moving body that does not move itself leaves the body (the background a body has just left,
// with its faint trail of motion). So the background around a body never becomes one.
const char* const kBodyMemberFS = R"(#version 410 core
out vec4 fragColor;
uniform sampler2D moving;  // per block: the share of it that moves fast (b), its mean speed (a)
uniform sampler2D before;  // the field of the previous frame (r)
uniform int rows, split, gap;  // the layout of moving (SumLayout)
ivec2 stored(ivec2 t) { return ivec2(t.x, t.y < split ? t.y : t.y + gap); }
void main() {
  ivec2 last = ivec2(textureSize(moving, 0).x, rows) - 1;
  ivec2 c = ivec2(gl_FragCoord.xy);
  const float binomial[4] = float[4](20.0, 15.0, 6.0, 1.0);
  float around = 0.0, fastest = 0.0;
  for (int j = -3; j <= 3; ++j) {
    for (int i = -3; i <= 3; ++i) {
      ivec2 t = clamp(c + ivec2(i, j), ivec2(0), last);
      vec4 m = texelFetch(moving, stored(t), 0);
      around += binomial[abs(i)] * binomial[abs(j)] * m.b;
      fastest = max(fastest, m.a);
    }
  }
  around /= 4096.0;
  // A block moves clearly when it is fast, and about as fast as the fastest around it: the
  // trail of motion behind a body is slower than the body.
  vec4 m0 = texelFetch(moving, stored(c), 0);
  float share = m0.a / max(fastest, 1e-6);
  float now = m0.b * smoothstep(0.25, 0.5, share);
  float kept = texelFetch(before, c, 0).r -
               0.5 * smoothstep(0.03, 0.06, fastest) * (1.0 - smoothstep(0.4, 0.7, share));
  fragColor = vec4(clamp(max(now, kept), 0.0, 1.0), 0.0, 0.0, 1.0);
}
)";

// A plain copy through a linear-filtered read at the fragment's uv.
const char* const kFieldCopyFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
void main() { fragColor = texture(src, uv); }
)";

}  // namespace fx

namespace fx {

bool BodySmoothing::Run(const ffglex::FFGLScreenQuad& quad, const BodySmoothingInputs& in) {
  if (!smoothProgram_.IsReady() || !sumProgram_.IsReady() || !spreadProgram_.IsReady() ||
      !memberProgram_.IsReady() || !in.drawFbo)
    return false;
  const int bw = (in.field.w + kBlock - 1) / kBlock;
  const int bh = (in.field.h + kBlock - 1) / kBlock;
  const int cw = (in.field.w + kCoverBlock - 1) / kCoverBlock;
  const int ch = (in.field.h + kCoverBlock - 1) / kCoverBlock;
  const SumLayout sumLayout = LayoutFor(bw, bh);
  const SumLayout coverLayout = LayoutFor(cw, ch);
  const SumLayout plainCover = PlainLayout(ch);  // the lasting body field
  for (int i = 0; i < 4; ++i) {
    ffglex::FFGLFBO& t = sumTargets_[i];
    const int rows = i < 2 ? sumLayout.StoredRows() : bh;
    if (t.Exists() && t.GetWidth() == bw && t.GetHeight() == rows) continue;
    t.Release();
    ReleaseSumFbo();
    if (!t.Initialise(bw, rows, GL_RGBA16F)) return false;
  }
  if (!sumFbo_) {
    const GLuint sums[2] = {sumTargets_[0].GetTextureID(), sumTargets_[1].GetTextureID()};
    sumFbo_ = ffglex::MakeMultiTargetFramebuffer(sums, 2);
    if (!sumFbo_) return false;
  }
  bool clearMembers = in.restart;  // the physics state starts afresh: so do the bodies
  for (int i = 0; i < 4; ++i) {
    ffglex::FFGLFBO& t = coverTargets_[i];
    const int rows = i == 0 ? coverLayout.StoredRows() : ch;
    if (t.Exists() && t.GetWidth() == cw && t.GetHeight() == rows) continue;
    t.Release();
    if (i == 0) ReleaseCoverFbo();
    if (!t.Initialise(cw, rows, GL_RGBA16F)) return false;
    clearMembers = true;
  }
  if (!coverFbo_) {
    if (!coverSpill_.Initialise(cw, coverLayout.StoredRows(), GL_RGBA16F)) return false;
    const GLuint outputs[2] = {coverTargets_[0].GetTextureID(), coverSpill_.GetTextureID()};
    coverFbo_ = ffglex::MakeMultiTargetFramebuffer(outputs, 2);
    if (!coverFbo_) return false;
  }
  if (clearMembers) {
    const GLfloat zero[4] = {0.f, 0.f, 0.f, 0.f};
    for (const int i : {1, 2}) {
      ffglex::ScopedFBOBinding bound(coverTargets_[i].GetGLID());
      glClearBufferfv(GL_COLOR, 0, zero);
    }
  }
  // The physics field goes through two filtered copies first, as it went through the two draws
  // of the earlier displacement blur: a read at the interpolated uv is not always exactly the
  // texel, and the flow of the next frames depends on those last bits of the velocity, so
  // without them the pictures at Inertia 0 would drift from what they have been.
  if (copyProgram_.IsReady() && in.scratchFbo) {
    copyProgram_.Set("src", 0);
    DrawFieldPass(quad, copyProgram_, in.scratchFbo, in.field.w, in.field.h, in.physTex);
    DrawFieldPass(quad, copyProgram_, in.physFbo, in.field.w, in.field.h, in.scratchTex);
  }
  const GLuint phys = in.physTex;
  const GLuint spring = in.springTex;
  sumProgram_.Set("physTex", 0);
  sumProgram_.Set("springTex", 1);
  const bool fullFrame = in.fullFrame;
  sumProgram_.Set("speedGate", fullFrame ? 1.f : 0.f);
  sumProgram_.Set("memberTex", 2);
  spreadProgram_.Set("sums", 0);
  const int memberBefore = 1 + memberIndex_, memberNow = 2 - memberIndex_;
  if (fullFrame) {
    // Where a body clearly moves now, per small block; the lasting body field follows it; the
    // large blocks then sum over that field, and the field spread says how near a body is.
    sumProgram_.Set("block", kCoverBlock);
    sumProgram_.Set("persist", 0.f);
    sumProgram_.Set("gate", 0.03f, 0.06f);
    // The cover sums do not read memberTex, but the software rasterizer builds a program's
    // machine code anew for every kind of texture its samplers see: with nothing on the unit
    // it would build a second copy at the second frame. The same kind of texture as the block
    // sums get keeps it to one.
    ffglex::Scoped2DTextureBinding members(2, coverTargets_[memberBefore].GetTextureID());
    DrawSums(quad, sumProgram_, coverFbo_, cw, coverLayout, phys, spring);
    memberProgram_.Set("moving", 0);
    memberProgram_.Set("before", 1);
    SetLayout(memberProgram_, coverLayout);
    DrawFieldPass(quad, memberProgram_, coverTargets_[memberNow].GetGLID(), cw, ch,
                  coverTargets_[0].GetTextureID(), coverTargets_[memberBefore].GetTextureID());
    SetLayout(spreadProgram_, plainCover);
    DrawFieldPass(quad, spreadProgram_, coverTargets_[3].GetGLID(), cw, ch,
                  coverTargets_[memberNow].GetTextureID());
    memberIndex_ = 1 - memberIndex_;
  }
  sumProgram_.Set("block", kBlock);
  sumProgram_.Set("persist", fullFrame ? 1.f : 0.f);
  sumProgram_.Set("gate", 0.003f, 0.015f);
  sumProgram_.Set("memberScale", 1.f / static_cast<float>(cw * kCoverBlock),
                  1.f / static_cast<float>(ch * kCoverBlock));
  {
    ffglex::Scoped2DTextureBinding members(2, coverTargets_[memberNow].GetTextureID());
    DrawSums(quad, sumProgram_, sumFbo_, bw, sumLayout, phys, spring);
  }
  SetLayout(spreadProgram_, sumLayout);
  for (int half = 0; half < 2; ++half) {
    DrawFieldPass(quad, spreadProgram_, sumTargets_[2 + half].GetGLID(), bw, bh,
                  sumTargets_[half].GetTextureID());
  }
  smoothProgram_.Set("physTex", 0);
  smoothProgram_.Set("springTex", 1);
  smoothProgram_.Set("sumD", 2);
  smoothProgram_.Set("sumV", 3);
  smoothProgram_.Set("cover", 4);
  smoothProgram_.Set("nearOnly", fullFrame ? 1.f : 0.f);
  smoothProgram_.Set("fieldToCover", static_cast<float>(in.field.w) / (cw * kCoverBlock),
                     static_cast<float>(in.field.h) / (ch * kCoverBlock));
  smoothProgram_.Set("fieldToSum", static_cast<float>(in.field.w) / (bw * kBlock),
                     static_cast<float>(in.field.h) / (bh * kBlock));
  {
    ffglex::Scoped2DTextureBinding sumD(2, sumTargets_[2].GetTextureID());
    ffglex::Scoped2DTextureBinding sumV(3, sumTargets_[3].GetTextureID());
    ffglex::Scoped2DTextureBinding cover(4, coverTargets_[3].GetTextureID());
    DrawFieldPass(quad, smoothProgram_, in.drawFbo, in.field.w, in.field.h, phys, spring);
  }
  return true;
}

bool BodySmoothing::Compile() {
  return smoothProgram_.Compile(kFullscreenVS, kDisplacementSmoothFS) &&
         sumProgram_.Compile(kFullscreenVS, kBodySumFS) &&
         spreadProgram_.Compile(kFullscreenVS, kBodySpreadFS) &&
         memberProgram_.Compile(kFullscreenVS, kBodyMemberFS) &&
         copyProgram_.Compile(kFullscreenVS, kFieldCopyFS);
}

void BodySmoothing::Release() {
  smoothProgram_.FreeGLResources();
  sumProgram_.FreeGLResources();
  spreadProgram_.FreeGLResources();
  memberProgram_.FreeGLResources();
  copyProgram_.FreeGLResources();
  ReleaseSumFbo();
  ReleaseCoverFbo();
  for (ffglex::FFGLFBO& t : sumTargets_) t.Release();
  for (ffglex::FFGLFBO& t : coverTargets_) t.Release();
}

void BodySmoothing::ReleaseSumFbo() {
  if (sumFbo_ && !ffglex::ForgettingGLNames()) glDeleteFramebuffers(1, &sumFbo_);
  sumFbo_ = 0;
}

void BodySmoothing::ReleaseCoverFbo() {
  if (coverFbo_ && !ffglex::ForgettingGLNames()) glDeleteFramebuffers(1, &coverFbo_);
  coverFbo_ = 0;
  coverSpill_.Release();
}

bool BodySmoothing::ProgramReady(const char* which) const {
  return NamedProgramReady(which, {{"displacementSmooth", &smoothProgram_},
                                   {"bodySum", &sumProgram_},
                                   {"bodySpread", &spreadProgram_},
                                   {"bodyMember", &memberProgram_},
                                   {"fieldCopy", &copyProgram_}});
}

}  // namespace fx
