/*
 * Runs the debris layer's GPU work each frame. A simulation draw reads the current half of the
 * double-buffered piece state and writes all four stage textures of the other half in one
 * multi-target draw. An atlas pass copies the previous tile atlas and overwrites the tiles of
 * pieces born this frame. Then index_ flips and the composite draws the result. Programs compile
 * once, and Prepare makes the state textures lazily; they have fixed sizes that do not depend on
 * the render size. Simulate must come before CaptureAtlas, since the capture reads the positions
 * and birth flags just written at index next.
 */
#include "debris/DebrisLayer.h"

#include <algorithm>
#include <cmath>

#include "shaders/Passes.h"
#include "debris/DebrisMaterials.h"
#include "debris/DebrisPieceGLSL.h"
#include "host/GLCounters.h"
#include "host/Scoped.h"

namespace fx {

// One simulation step of the 96 pieces: a 96 x 1 draw, piece i at fragment x = i. Every piece's
// whole update is computed once and its four state texels are written to four colour
// attachments. (The state could as well be written by four draws, one stage each, that all
// compute the same update from the same inputs and seed; the result is the same.)
//
// Stage 0: position (uv, y up), velocity (uv/s). Stage 1: life (1 at birth, 0 dead), gravity
// (uv/s^2, negative rises), angle, spin. Stage 2: size (picture heights), piece phase 0..97,
// spawned (1 in the birth frame only), life scale. Stage 3: depth z (negative towards the
// camera), depth velocity, tilt, tilt speed.
const char* const kDebrisSimFS = R"GLSL(
in vec2 uv;
layout(location = 0) out vec4 out0;
layout(location = 1) out vec4 out1;
layout(location = 2) out vec4 out2;
layout(location = 3) out vec4 out3;

uniform sampler2D fxTex;      // the effect picture of this frame (premultiplied)
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform sampler2D physTex;    // rg body velocity, uv/s
uniform sampler2D fieldTex;   // r mask, g soft mask, b wide blur
uniform sampler2D motionTex;  // r motion history
uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float aspect;
uniform float mG, mTau, mInherit, mPop, mSpin, mLife, mSizeMin, mSizeMax, mSpawn, mDrip, mTurb,
    mSizeBy, mRest, mFric, mCollide, mFloor;

// h21 (kDebrisHashGLSL) comes before this text. Its arguments are computed exactly as written
// ("precise": no fused or reordered arithmetic), so that a seed gives the same pieces on every
// driver.

float wideBlur(vec2 q) { return texture(fieldTex, q).b; }

void main() {
  int i = int(gl_FragCoord.x);
  float fi = float(i);
  ivec2 ti = ivec2(i, 0);
  vec4 s0 = texelFetch(s0Tex, ti, 0);
  vec4 s1 = texelFetch(s1Tex, ti, 0);
  vec4 s2 = texelFetch(s2Tex, ti, 0);
  vec4 s3 = texelFetch(s3Tex, ti, 0);

  precise float seed11 = 1.1 * seed, seed17 = 1.7 * seed + 3.0, seed23 = 2.3 * seed, seed07 = 0.7 * seed;
  precise float fi137 = 1.37 * fi, fi3 = 3.0 * fi;

  vec2 pos = s0.xy, vel = s0.zw;
  float life = s1.x, grav = s1.y, ang = s1.z, spin = s1.w;
  float size = s2.x, phase = s2.y, spawned = 0.0, lifeScale = s2.w;
  float z = s3.x, zv = s3.y, tilt = s3.z, tiltv = s3.w;

  float sizeMid = 0.5 * (mSizeMin + mSizeMax);
  vec2 toUV = vec2(1.0 / aspect, 1.0);

  if (life > 0.0) {
    // Drag and gravity, stepped exactly: bigger pieces are heavier for their area.
    float tau = mTau * clamp(size / max(sizeMid, 1e-4), 0.35, 2.8);
    float k = exp(-dt / max(tau, 1e-4));
    vec2 gv = vec2(0.0, -grav * tau);
    vec2 vOld = vel;
    vel = gv + (vOld - gv) * k;
    pos += gv * dt + (vOld - gv) * tau * (1.0 - k);
    vel += vec2(h21(vec2(fi, seed)) - 0.5, h21(vec2(seed, fi + 5.0)) - 0.5) * mTurb * toUV *
           sqrt(dt) * 4.0;

    // The moving body, for pieces at its depth.
    float age = (1.0 - life) * mLife;
    if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28) {
      vec4 F = texture(fieldTex, pos);
      if (F.r > 0.5) {
        vec2 dx = vec2(0.004, 0.0), dy = vec2(0.0, 0.004);
        vec2 g = vec2(wideBlur(pos + dx) - wideBlur(pos - dx), wideBlur(pos + dy) - wideBlur(pos - dy));
        g.x /= aspect;
        if (length(g) > 1e-6) {
          vec2 n = -normalize(g);
          vec2 vP = vel * vec2(aspect, 1.0);
          vec2 bP = 1.6 * texture(physTex, pos).rg * vec2(aspect, 1.0);
          vec2 vr = vP - bP;
          float vn = dot(vr, n);
          if (vn < 0.0) {
            vec2 vt = vr - vn * n;
            float r = mRest * mCollide;
            float fr = mFric * mCollide;
            vr = -r * vn * n + vt * (1.0 - fr);
            spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr;  // grazing hits tumble
            tiltv += abs(vn) * 6.0 * fr;
            vel = (bP + vr) * toUV;
          }
          pos += n * (max((F.g - 0.5) * 0.03, 0.0) + 0.004) * mCollide * toUV;
        }
      }
    }

    // Floor.
    if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
      float fy = 0.03 + size * 0.5;
      if (pos.y < fy) {
        pos.y = fy;
        if (vel.y < 0.0) {
          vel.y = -vel.y * mRest;
          if (vel.y < 0.06) vel.y = 0.0;  // settled
          vel.x *= 1.0 - 0.7 * mFric;
          spin *= 0.4;
          tiltv *= 0.3;
        }
        vel.x *= exp(-6.0 * dt * mFric);  // sliding
        tilt += (round(tilt / 3.14159) * 3.14159 - tilt) * 0.25;  // lying down flat
      }
    }

    // The frame sides.
    if (mCollide > 0.0) {
      if (pos.x < 0.0 && vel.x < 0.0) {
        pos.x = 0.0;
        vel.x = -vel.x * mRest;
      }
      if (pos.x > 1.0 && vel.x > 0.0) {
        pos.x = 1.0;
        vel.x = -vel.x * mRest;
      }
    }

    zv *= k;
    z = clamp(z + zv * dt, -1.1, 3.0);

    ang += spin * dt;
    spin *= exp(-dt / 1.5);
    tilt += tiltv * dt;
    tiltv *= exp(-dt / 2.0);

    life -= dt / (mLife * (lifeScale > 0.1 ? lifeScale : 1.0));
    if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35) life = 0.0;
  } else if (h21(vec2(fi, seed)) < min(amount * 0.6 * mSpawn, 0.95)) {
    // A dead piece looks for a birth point near the outline of the moving body.
    for (int c = 0; c < 24; ++c) {
      float fc = float(c);
      precise float fc211 = 2.11 * fc;
      vec2 pt = vec2(h21(vec2(fi137 + fc, seed11)), h21(vec2(fc211 + fi, seed17)));
      vec2 bv = 1.6 * texture(physTex, pt).rg;
      float spd = length(bv * vec2(aspect, 1.0));
      float edge = 1.0 - 2.0 * abs(wideBlur(pt) - 0.5);
      if (edge < 0.35) continue;
      if (useMotion > 0.5 && texture(motionTex, pt).r < 0.3) continue;
      if (texture(fxTex, pt).a < 0.6) continue;
      vec2 dx = vec2(0.004, 0.0), dy = vec2(0.0, 0.004);
      vec2 g = vec2(wideBlur(pt + dx) - wideBlur(pt - dx), wideBlur(pt + dy) - wideBlur(pt - dy));
      vec2 nout = length(g) > 1e-5 ? -normalize(g) : vec2(0.0);
      bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;  // a still underside
      if (spd < 0.15 && !drip) continue;
      if (drip && h21(vec2(fi + 3.0, seed23)) > 0.25) continue;

      vec4 hh = vec4(h21(vec2(fi, seed + 7.0)), h21(vec2(fi + 9.0, seed)), h21(vec2(seed, fi3)),
                     h21(vec2(seed07, fi + 11.0)));
      float strong = smoothstep(0.15, 1.2, spd);
      pos = pt;
      z = 0.0;
      life = 1.0;
      ang = 0.0;
      tilt = 0.0;
      spawned = 1.0;
      phase = 97.0 * hh.x;
      lifeScale = 0.6 + 0.8 * fract(7.31 * hh.x + hh.w);

      vec2 inherited = bv * mInherit * inertia;
      if (drip) {
        vel = vec2(0.0, -0.05);
        zv = 0.0;
      } else {
        vel = inherited + nout * mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong) * toUV * inertia +
              (hh.xy - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);
        zv = (hh.w - 0.5) * 2.0 * (1.8 * mPop + 0.15) * (0.4 + strong) * inertia;
      }
      grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
      spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
      tiltv = (hh.z - 0.5) * 2.0 * (1.2 * mSpin + 0.4) * (0.4 + strong);

      // Violent moves make bigger chunks or smaller drops, over a wide log-normal spread.
      float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
      size = mix(sizeMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z);
      size *= exp((hh.w - 0.5) * 1.9);
      size = clamp(size, 0.4 * mSizeMin, 2.0 * mSizeMax);

      // Light pieces are flung harder, heavy ones lag.
      float massK = clamp(size / max(sizeMid, 1e-4), 0.4, 2.5);
      if (!drip) vel = (vel - inherited) / sqrt(massK) + inherited * (0.7 + 0.6 * fract(5.3 * hh.y));
      break;
    }
  }

  out0 = vec4(pos, vel);
  out1 = vec4(max(life, 0.0), grav, ang, spin);
  out2 = vec4(size, phase, spawned, lifeScale);
  out3 = vec4(z, zv, tilt, tiltv);
}
)GLSL";

// Atlas capture: a piece born this frame cuts a square of the effect picture (half-side its size,
// centred on its birth point) into its 32 x 32 tile; every other tile is carried over. The
// previous atlas is copied whole (a framebuffer blit of the same size and format, texel for
// texel), then one quad per piece, made from gl_VertexID, draws the tiles of the pieces born
// this frame; the quads of the others collapse to a point, so the tiles of a frame without a
// birth cost no shading.
const char* const kDebrisAtlasVS = R"GLSL(#version 410 core
uniform sampler2D s2Tex;
const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 0.0),
                                 vec2(1.0, 1.0), vec2(0.0, 1.0));
void main() {
  int piece = gl_VertexID / 6;
  vec2 corner = (vec2(float(piece % 12), float(piece / 12)) + kCorners[gl_VertexID - 6 * piece]) / vec2(12.0, 8.0);
  bool born = texelFetch(s2Tex, ivec2(piece, 0), 0).b >= 0.5;
  gl_Position = born ? vec4(corner * 2.0 - 1.0, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
)GLSL";

// Each fragment finds its tile from its atlas pixel and samples the effect picture around that
// piece's birth point. Example: pixel (70, 40) gives tile (2, 1), so piece 12 * 1 + 2 = 14. Its
// loc is (6.5 / 16 - 1, 8.5 / 16 - 1) = (-0.59375, -0.46875), scaled by size and by 1/aspect on x
// so the square stays square in the picture. The clamp keeps pixels outside the 384 x 256 grid
// from reaching a piece index above 95.
const char* const kDebrisAtlasFS = R"GLSL(#version 410 core
out vec4 fragColor;
uniform sampler2D fxTex;
uniform sampler2D s0Tex;
uniform sampler2D s2Tex;
uniform float aspect;

void main() {
  ivec2 px = ivec2(gl_FragCoord.xy);
  ivec2 t = clamp(px / 32, ivec2(0), ivec2(11, 7));
  ivec2 piece = ivec2(12 * t.y + t.x, 0);
  // -1..1 across the tile, at the pixel centre.
  vec2 loc = (vec2(px - 32 * t) + 0.5) / 16.0 - 1.0;
  vec4 s2 = texelFetch(s2Tex, piece, 0);
  vec2 p = texelFetch(s0Tex, piece, 0).xy;
  fragColor = texture(fxTex, p + loc * s2.x * vec2(1.0 / aspect, 1.0));
}
)GLSL";

// Example: option 5.4 rounds to 5, giving row 3. Option 12 gives 10, clamped to 9. Option -3 gives
// -5, clamped to 0. An out-of-range autoMaterial is clamped the same way.
int DebrisLayer::RowFor(float materialOption, int autoMaterial) {
  const long m = std::lround(materialOption);
  // Only an option that rounds to exactly 0 returns -1; every other value ends up in 0..9.
  if (m == 0) return -1;
  const long row = m == 1 ? autoMaterial : m - 2;
  return static_cast<int>(std::min(9L, std::max(0L, row)));
}

float DebrisLayer::SeedFor(unsigned counter) {
  // The seed repeats with period 9973: counter 1 and counter 9974 both give 1.61803. Its largest
  // value is 9972 * 0.61803 + 1, about 6164, however long the counter runs. The + 1 keeps it away
  // from 0.
  return static_cast<float>(counter % 9973u) * 0.61803f + 1.f;
}

bool DebrisLayer::CompilePrograms() {
  // Returns early when all three programs are already built, so both CompileAhead and
  // ProgramsReady can call this every frame at no cost.
  if (simProgram_.IsReady() && atlasProgram_.IsReady() && composite_.IsReady()) return true;
  // The hash text must sit between the header and the simulation shader, because the simulation
  // calls h21 before defining anything of its own.
  if (simProgram_.Compile(kFullscreenVS, DebrisProgramHeader({}) + kDebrisHashGLSL + kDebrisSimFS) &&
      atlasProgram_.Compile(kDebrisAtlasVS, kDebrisAtlasFS) && composite_.Compile()) {
    // The atlas VAO is made only once. A zero name from glGenVertexArrays falls through to the
    // release below, which counts as a failed compile.
    if (atlasVao_ == 0) {
      glGenVertexArrays(1, &atlasVao_);
      ffglex::Counters().buffersCreated++;
    }
    if (atlasVao_ != 0) return true;
  }
  // Any failure, including a missing VAO, frees all three programs, so IsReady never reports a
  // partial set.
  simProgram_.FreeGLResources();
  atlasProgram_.FreeGLResources();
  composite_.Release();
  return false;
}

namespace {

// A framebuffer with the four stage textures of one index as colour attachments 0..3; 0 when
// it cannot be made complete.
GLuint MakeSimFbo(const ffglex::FFGLFBO (&stages)[4]) {
  // The order fixes the colour attachment of each stage: attachment k receives out k of the
  // simulation shader.
  const GLuint textures[4] = {stages[0].GetTextureID(), stages[1].GetTextureID(),
                              stages[2].GetTextureID(), stages[3].GetTextureID()};
  return ffglex::MakeMultiTargetFramebuffer(textures, 4);
}

void ClearTarget(const ffglex::FFGLFBO& t) {
  ffglex::ScopedFBOBinding bound(t.GetGLID());
  ffglex::ScopedViewport vp(0, 0, t.GetWidth(), t.GetHeight());
  const GLfloat zero[4] = {0.f, 0.f, 0.f, 0.f};
  glClearBufferfv(GL_COLOR, 0, zero);
}

}  // namespace

// Makes both halves, each with four 96 x 1 RGBA32F stage textures, an RGBA8 atlas and the
// multi-target FBO. It stops at the first failure and leaves the objects already made for the
// caller (Prepare) to release.
bool DebrisLayer::MakeState() {
  for (int j = 0; j < 2; ++j) {
    for (int s = 0; s < 4; ++s) {
      if (!stages_[j][s].Initialise(kDebrisPieces, 1, GL_RGBA32F)) return false;
    }
    if (!atlas_[j].Initialise(kDebrisAtlasWidth, kDebrisAtlasHeight, GL_RGBA8)) return false;
    simFbos_[j] = MakeSimFbo(stages_[j]);
    if (!simFbos_[j]) return false;
  }
  // Zeroing sets every life to 0, so each piece starts dead and the first simulated frame can only
  // spawn. It also leaves the atlas transparent.
  for (int j = 0; j < 2; ++j) {
    for (int s = 0; s < 4; ++s) ClearTarget(stages_[j][s]);
    ClearTarget(atlas_[j]);
  }
  // Index 0 is read first, so the first Simulate writes index 1.
  index_ = 0;
  return true;
}

void DebrisLayer::ReleaseState() {
  for (int j = 0; j < 2; ++j) {
    // When ForgettingGLNames() is true the delete call is skipped, but the name is still zeroed,
    // so Run's simFbos_ check stops the layer.
    if (simFbos_[j] && !ffglex::ForgettingGLNames()) glDeleteFramebuffers(1, &simFbos_[j]);
    simFbos_[j] = 0;
    for (auto& s : stages_[j]) s.Release();
    atlas_[j].Release();
  }
  index_ = 0;
}

void DebrisLayer::CompileAhead() {
  if (!failed_ && !CompilePrograms()) failed_ = true;
}

bool DebrisLayer::ProgramsReady() {
  if (failed_) return false;
  if (!CompilePrograms()) {
    failed_ = true;
    return false;
  }
  return true;
}

bool DebrisLayer::Prepare(int width, int height) {
  if (failed_) return false;
  // The first stage texture stands for all of the state, since MakeState either completes or is
  // followed by ReleaseState.
  const bool stateExists = stages_[0][0].Exists();
  if (stateExists && width == preparedW_ && height == preparedH_) return true;
  // With state already present and only the size changed, nothing is remade: no piece or atlas
  // texture depends on the render size. Only the recorded size is updated.
  if (!stateExists && !MakeState()) {
    // Whatever was made goes again; the next frame tries anew.
    ReleaseState();
    // failed_ is left unset, so a failed allocation is retried on the next call, unlike a compile
    // failure.
    return false;
  }
  preparedW_ = width;
  preparedH_ = height;
  return true;
}

void DebrisLayer::Simulate(const ffglex::FFGLScreenQuad& quad, const DebrisFrameInputs& in,
                           const DebrisMaterial& m) {
  // Reads index cur and writes index next through simFbos_[next]; one half cannot be both sampled
  // and rendered to in the same draw.
  const int cur = index_, next = 1 - index_;
  const GLuint picture = in.pictureTex;
  ffglex::ScopedFBOBinding target(simFbos_[next]);
  ffglex::ScopedViewport vp(0, 0, kDebrisPieces, 1);
  ffglex::ScopedShaderBinding program(simProgram_);
  ffglex::Scoped2DTextureBinding fxTex(0, picture);
  ffglex::Scoped2DTextureBinding s0(1, stages_[cur][0].GetTextureID());
  ffglex::Scoped2DTextureBinding s1(2, stages_[cur][1].GetTextureID());
  ffglex::Scoped2DTextureBinding s2(3, stages_[cur][2].GetTextureID());
  ffglex::Scoped2DTextureBinding phys(4, in.physTex);
  ffglex::Scoped2DTextureBinding field(5, in.fieldTex);
  // Without motion, the mask field fills unit 6 so the sampler still has a texture. The shader
  // skips the motion test when useMotion is 0.
  ffglex::Scoped2DTextureBinding motion(6, in.useMotion ? in.motionTex : in.fieldTex);
  ffglex::Scoped2DTextureBinding s3(7, stages_[cur][3].GetTextureID());
  ffglex::FFGLShader& p = simProgram_;
  p.Set("fxTex", 0);
  p.Set("s0Tex", 1);
  p.Set("s1Tex", 2);
  p.Set("s2Tex", 3);
  p.Set("physTex", 4);
  p.Set("fieldTex", 5);
  p.Set("motionTex", 6);
  p.Set("s3Tex", 7);
  p.Set("useMotion", in.useMotion ? 1.f : 0.f);
  p.Set("dt", in.dt);
  p.Set("amount", in.amount);
  p.Set("inertia", in.inertia);
  p.Set("seed", SeedFor(counter_));
  p.Set("aspect", aspect_);
  p.Set("mG", m.mG);
  p.Set("mTau", m.mTau);
  p.Set("mInherit", m.mInherit);
  p.Set("mPop", m.mPop);
  p.Set("mSpin", m.mSpin);
  p.Set("mLife", m.mLife);
  p.Set("mSizeMin", m.mSizeMin);
  p.Set("mSizeMax", m.mSizeMax);
  p.Set("mSpawn", m.mSpawn);
  p.Set("mDrip", m.mDrip);
  p.Set("mTurb", m.mTurb);
  p.Set("mSizeBy", m.mSizeBy);
  p.Set("mRest", m.mRest);
  p.Set("mFric", m.mFric);
  // The layer's Collide parameter scales the material's collision strength, so 0 turns off body
  // hits, floor and sides together. The floor also needs ground above 0.5.
  p.Set("mCollide", m.mCollide * in.collide);
  p.Set("mFloor", in.ground);
  quad.Draw();
}

// Writes atlas_[next] from atlas_[cur]. It must run before the index flip, because it reads the
// stage textures just written at index next.
void DebrisLayer::CaptureAtlas(GLuint picture) {
  const int cur = index_, next = 1 - index_;
  ffglex::ScopedFBOBinding target(atlas_[next].GetGLID());
  ffglex::ScopedViewport vp(0, 0, kDebrisAtlasWidth, kDebrisAtlasHeight);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, atlas_[cur].GetGLID());  // put back with the scope
  // The full copy keeps the tiles of living pieces, whose quads collapse in the vertex shader and
  // so draw nothing.
  glBlitFramebuffer(0, 0, kDebrisAtlasWidth, kDebrisAtlasHeight, 0, 0, kDebrisAtlasWidth, kDebrisAtlasHeight,
                    GL_COLOR_BUFFER_BIT, GL_NEAREST);
  ffglex::ScopedShaderBinding program(atlasProgram_);
  ffglex::ScopedVAOBinding vertexArray(atlasVao_);
  ffglex::Scoped2DTextureBinding fxTex(0, picture);
  // Unit 1 is left unused; the unit numbers only need to match the Set calls below.
  ffglex::Scoped2DTextureBinding s0(2, stages_[next][0].GetTextureID());
  ffglex::Scoped2DTextureBinding s2(3, stages_[next][2].GetTextureID());
  atlasProgram_.Set("fxTex", 0);
  atlasProgram_.Set("s0Tex", 2);
  atlasProgram_.Set("s2Tex", 3);
  atlasProgram_.Set("aspect", aspect_);
  // Six vertices per piece, 576 in all, with corners taken from gl_VertexID; the bound VAO has no
  // attributes.
  glDrawArrays(GL_TRIANGLES, 0, 6 * kDebrisPieces);
}

void DebrisLayer::Run(const ffglex::FFGLScreenQuad& quad, const DebrisFrameInputs& in) {
  // Without a picture, or with either simulation FBO missing, nothing advances: the counter, clock
  // and state all stay as they were.
  if (failed_ || !in.pictureTex || !simFbos_[0] || !simFbos_[1]) return;
  // The material row is clamped again, so a -1 from RowFor reads row 0 if Run is reached with it.
  const DebrisMaterial& m = kDebrisMaterials[std::min(9, std::max(0, in.row))];

  const int h = in.pictureH;
  // A height below 1 falls back to 1.7778 rather than dividing by zero.
  aspect_ = h < 1 ? 1.7778f : static_cast<float>(in.pictureW) / static_cast<float>(h);
  // The debris clock wraps at 4096 s, which keeps the float small enough to advance by dt steps
  // over a long show.
  ptime_ = std::fmod(ptime_ + in.dt, 4096.f);
  // The counter is incremented before Simulate reads it, which matches SeedFor's "after its
  // increment". After SetFrameCounter(n), the next seed is SeedFor(n + 1).
  ++counter_;

  Simulate(quad, in, m);
  CaptureAtlas(in.pictureTex);
  // After the flip, index_ names the state and atlas just written, which the composite inputs
  // below read.
  index_ = 1 - index_;

  // The simulation and atlas scopes restored the earlier viewport; the composite draws over the
  // current viewport, so the host's is set explicitly.
  glViewport(in.hostViewport[0], in.hostViewport[1], in.hostViewport[2], in.hostViewport[3]);
  DebrisCompositeInputs ci;
  ci.fxTex = in.pictureTex;
  ci.fxWidth = in.pictureW;
  ci.fxHeight = in.pictureH;
  ci.atlasTex = atlas_[index_].GetTextureID();
  for (int s = 0; s < 4; ++s) ci.stageTex[s] = stages_[index_][s].GetTextureID();
  ci.lastDt = in.dt;
  ci.aspect = aspect_;
  ci.ptime = ptime_;
  ci.material = &m;
  ci.outputHoldsPicture = in.outputHoldsPicture;
  composite_.Draw(quad, ci);
}

void DebrisLayer::Release() {
  simProgram_.FreeGLResources();
  atlasProgram_.FreeGLResources();
  if (atlasVao_ != 0 && !ffglex::ForgettingGLNames()) glDeleteVertexArrays(1, &atlasVao_);
  atlasVao_ = 0;
  composite_.Release();
  ReleaseState();
  // Clearing failed_ and the prepared size lets the next ProgramsReady and Prepare build
  // everything again. The counter, clock and aspect carry over.
  failed_ = false;
  preparedW_ = preparedH_ = 0;
}

GLuint DebrisLayer::StageTexture(int stage, bool current) const {
  // A stage outside 0..3 returns 0 instead of indexing past the array.
  if (stage < 0 || stage > 3) return 0;
  return stages_[current ? index_ : 1 - index_][stage].GetTextureID();
}

GLuint DebrisLayer::AtlasTexture(bool current) const {
  return atlas_[current ? index_ : 1 - index_].GetTextureID();
}

}  // namespace fx
