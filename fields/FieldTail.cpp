// The last draws of the mask and motion fields and the neighbour pack of the physics, in one
// draw. The mask smoothing, the motion pass and the neighbour pack each read their own texels
// at this texel only (the motion pass also its four neighbours in its own history) and write
// field-size targets of 16-bit floats, so one program with three outputs computes what the
// three programs computed, with the same reads at the same coordinates and the same
// arithmetic: the smoothed mask and the motion field are what those passes wrote. The pack
// takes the soft mask from the smoothed value before it is stored, which is stored into its
// target of the same format as into the mask field, so it holds the same value the pack
// fetched from the mask field before. Three draws become one; where any piece is missing the
// passes run on their own (fields/MaskField.cpp, MotionField.cpp, NeighbourPack.cpp).
#include "fields/FieldTail.h"

#include "fields/FieldPass.h"
#include "fields/FieldShaders.h"
#include "fields/MaskField.h"
#include "fields/MotionField.h"
#include "fields/Physics.h"
#include "host/FBO.h"
#include "host/Scoped.h"
#include "shaders/Passes.h"

namespace fx {

const char* const kFieldTailFS = R"(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 maskOut;
layout(location = 1) out vec4 motionOut;
layout(location = 2) out vec4 packOut;
uniform sampler2D curTex;      // the raw mask of this frame
uniform sampler2D prevTex;     // the current mask field
uniform sampler2D lumaTex;     // the motion pass's luma (fields/FrameLuma.cpp)
uniform sampler2D motionPrev;  // the current motion field
uniform sampler2D physTex;     // the current physics field
uniform float amin;
uniform float warm;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float motionWarm;

void main() {
  // Mask smoothing: small changes follow by amin per frame, changes of 0.35 or more at once.
  vec4 n = texture(curTex, uv);
  vec4 mask = n;
  if (warm >= 0.5) {
    vec4 pm = texture(prevTex, uv);
    vec4 w = clamp(amin + smoothstep(0.06, 0.35, abs(n - pm)), 0.0, 1.0);
    mask = mix(pm, n, w);
  }
  maskOut = mask;

  // Motion: raw motion against last frame's luma, and the trail.
  float lc = texelFetch(lumaTex, ivec2(gl_FragCoord.xy), 0).r;
  vec4 p = texture(motionPrev, uv);
  float thr = mix(0.14, 0.012, sens);
  float raw = smoothstep(thr, 2.5 * thr + 0.02, abs(lc - p.b)) * motionWarm;
  float nb = 0.25 * (texture(motionPrev, uv + vec2(fieldTexel.x, 0.0)).r +
                     texture(motionPrev, uv - vec2(fieldTexel.x, 0.0)).r +
                     texture(motionPrev, uv + vec2(0.0, fieldTexel.y)).r +
                     texture(motionPrev, uv - vec2(0.0, fieldTexel.y)).r);
  float hist = max(raw, mix(p.r, nb, 0.5) * decay);
  motionOut = vec4(hist, raw, lc, 1.0);

  // Neighbour pack: last frame's velocity and this frame's soft mask.
  packOut = vec4(texelFetch(physTex, ivec2(gl_FragCoord.xy), 0).rg, mask.g, 0.0);
}
)";

}  // namespace fx

namespace fx {

bool FieldTail::Compile() { return program_.Compile(kFullscreenVS, kFieldTailFS); }

void FieldTail::ReleaseFbos() {
  for (GLuint& fbo : fbos_) {
    if (fbo && !ffglex::ForgettingGLNames()) glDeleteFramebuffers(1, &fbo);
    fbo = 0;
  }
  for (GLuint& t : textures_) t = 0;
}

void FieldTail::Release() {
  program_.FreeGLResources();
  ReleaseFbos();
}

bool FieldTail::Run(const ffglex::FFGLScreenQuad& quad, const FieldTailInputs& in, MaskField& mask,
                    MotionField& motion, BodyPhysics& physics) {
  if (split_ || !mask.LumaTexture() || !program_.IsReady()) return false;
  const int maskIndex = mask.Index();
  const ffglex::FFGLFBO& maskPrev = mask.Member(maskIndex);
  const int motionIndex = motion.Index();
  const ffglex::FFGLFBO& motionPrev = motion.Member(motionIndex);
  if (!maskPrev.Exists() || !mask.Member(1 - maskIndex).Exists() || !motionPrev.Exists() ||
      !motion.Member(1 - motionIndex).Exists() || !physics.PhysExists())
    return false;
  const GLuint physicsField = physics.PhysTexture();
  // The physics' neighbour target, which this draw writes into (made at the field size when it
  // is missing or of another size).
  bool remade = false;
  const bool neighbours = physics.EnsureNeighbourTarget(in.field.w, in.field.h, &remade);
  if (remade || neighbourGeneration_ != physics.NeighbourGeneration()) ReleaseFbos();
  if (!neighbours) return false;

  // One framebuffer for each pair of mask and motion members written; all four are made
  // together, on the first frame of a field set.
  const GLuint made[5] = {mask.Member(0).GetTextureID(), mask.Member(1).GetTextureID(),
                          motion.Member(0).GetTextureID(), motion.Member(1).GetTextureID(),
                          physics.NeighbourTexture()};
  bool current = true;
  for (int i = 0; i < 5; ++i) current = current && textures_[i] == made[i];
  for (const GLuint fbo : fbos_) current = current && fbo != 0;
  if (!current) {
    ReleaseFbos();
    for (int m = 0; m < 2; ++m) {
      for (int n = 0; n < 2; ++n) {
        const GLuint textures[3] = {made[m], made[2 + n], made[4]};
        fbos_[m + 2 * n] = ffglex::MakeMultiTargetFramebuffer(textures, 3);
        if (!fbos_[m + 2 * n]) {
          ReleaseFbos();
          return false;
        }
      }
    }
    for (int i = 0; i < 5; ++i) textures_[i] = made[i];
    neighbourGeneration_ = physics.NeighbourGeneration();
  }

  ffglex::FFGLShader& p = program_;
  p.Set("curTex", 0);
  p.Set("prevTex", 1);
  p.Set("lumaTex", 2);
  p.Set("motionPrev", 3);
  p.Set("physTex", 4);
  p.Set("amin", in.amin);
  p.Set("warm", mask.WarmWeight());
  p.Set("fieldTexel", in.field.texel[0], in.field.texel[1]);
  p.Set("sens", in.sens);
  p.Set("decay", in.decay);
  p.Set("motionWarm", motion.WarmWeight());
  {
    ffglex::Scoped2DTextureBinding motionUnit(3, motionPrev.GetTextureID());
    ffglex::Scoped2DTextureBinding physicsUnit(4, physicsField);
    DrawFieldPass(quad, p, fbos_[(1 - maskIndex) + 2 * (1 - motionIndex)], in.field.w, in.field.h,
                  mask.RawTexture(), maskPrev.GetTextureID(), mask.LumaTexture());
  }
  mask.Advanced();
  motion.Advanced();
  physics.MarkPacked(physicsField);
  return true;
}

}  // namespace fx
