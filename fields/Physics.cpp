// Body physics: the frame-to-frame change of the soft mask gives a field of body velocities
// (regularised Lucas-Kanade over a 5 x 5 window), and the body's acceleration drives an inertial
// spring whose displacement lets effects ride the body with lag and overshoot. One draw writes
// both halves of the state: the spring state and the physics field, through a framebuffer that
// holds both targets of an index. For big outputs the displacement is low-passed once per frame
// at field size.
#include "fields/Physics.h"

#include "diag/PassTimer.h"
#include "fields/FieldPass.h"
#include "fields/FieldShaders.h"
#include "host/Scoped.h"
#include "shaders/Passes.h"

namespace fx {

// Output 0, spring state: (spring velocity, soft mask, luma) of this frame.
// Output 1, physics field: (body velocity in uv per second, spring displacement in uv).
const char* const kPhysicsFS = R"(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 springState;
layout(location = 1) out vec4 physics;
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
// Differences of the tracking signal (the soft mask plus a quarter of the luma) per texel:
// across x, across y, and against the previous frame (fields/FlowTerms.cpp).
uniform sampler2D flowTerms;
uniform vec2 flowScale, flowOffset;  // field uv to flowTerms uv (it extends past the edges)
// Last frame's velocity (rg) and this frame's soft mask (b), copied texel for texel from
// physTex and fieldTex (fields/NeighbourPack.cpp).
uniform sampler2D nbrTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;

void main() {
  vec2 e = fieldTexel;

  float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
  for (int j = -2; j <= 2; ++j) {
    for (int i = -2; i <= 2; ++i) {
      vec2 q = uv + vec2(float(i), float(j)) * 1.5 * e;
      vec3 d = texture(flowTerms, q * flowScale + flowOffset).rgb;
      vec2 g = vec2(d.r / (2.0 * e.x), d.g / (2.0 * e.y));
      float t = d.b / dt;
      float w = exp(-0.25 * float(i * i + j * j));
      sxx += g.x * g.x * w;
      sxy += g.x * g.y * w;
      syy += g.y * g.y * w;
      sxt += g.x * t * w;
      syt += g.y * t * w;
    }
  }

  // Tikhonov-regularised solve; small flows are keying and sensor noise.
  float tr = sxx + syy;
  float lam = 0.02 * tr + 0.001;
  float det = (sxx + lam) * (syy + lam) - sxy * sxy;
  vec2 vn = -vec2((syy + lam) * sxt - sxy * syt, (sxx + lam) * syt - sxy * sxt) / max(det, 1e-6);
  vn = clamp(vn, -4.0, 4.0);
  vn *= smoothstep(0.03, 0.09, length(vn));
  // Flow counts only where there is structure to track.
  float wc = smoothstep(20.0, 200.0, tr) * warm;

  // Neighbours' velocities, preferring those inside the body, so limbs move as a whole.
  vec2 nbr = vec2(0.0);
  float nbrW = 0.0;
  for (int k = 0; k < 8; ++k) {
    float a = 6.28318530718 * float(k) / 8.0;
    vec2 q = uv + vec2(cos(a), sin(a)) * 2.5 * e;
    vec4 n = texture(nbrTex, q);
    float w = 0.3 + n.b;
    nbr += n.rg * w;
    nbrW += w;
  }
  nbr /= nbrW;

  vec4 F = texture(fieldTex, uv);
  vec4 Pp = texture(physTex, uv);
  vec4 Vp = texture(physVTex, uv);
  // The body keeps its velocity longer than empty space.
  float inside = smoothstep(0.3, 0.7, F.g);
  float keep = exp(-dt * mix(4.0, 1.5, inside));
  vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, 0.6 * wc) * warm;
  // The spring rides with the body: its state and the velocity it accelerates from are read
  // where this texel's content was a frame ago. Read in place, a body sliding over the texels
  // would hand each texel a kick when its front arrives and the opposite one when its back
  // leaves, and the springs inside the body would swing out of step with each other.
  vec2 from = uv - vel * dt;
  vec4 Pu = texture(physTex, from);
  vec4 Vu = texture(physVTex, from);
  vec2 acc = clamp((vel - Pu.rg) / dt, -6.0, 6.0);

  // Spring at 1.6 Hz with damping ratio 0.35; velocity first, then the displacement with it.
  const float k = 101.0;
  float kd = 2.0 * 0.35 * sqrt(k);
  vec2 sv = Vu.rg + (-k * Pu.ba - kd * Vu.rg - 3.0 * inertia * acc) * dt;
  vec2 D = clamp(Pu.ba + sv * dt, -0.08, 0.08);

  springState = vec4(sv * warm, F.g, F.a);
  physics = vec4(vel, D * warm);
}
)";

// Nine taps of the displacement on a golden-angle spiral (radius up to 0.04 uv, x scaled by the
// viewport's aspect), the centre counted twice.
const char* const kInertiaFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D physTex;
uniform float aspYX;

void main() {
  vec2 sum = 2.0 * texture(physTex, clamp(uv, 0.0, 1.0)).ba;
  for (int k = 1; k < 9; ++k) {
    float a = 2.39996 * float(k);
    float r = 0.04 * sqrt(float(k) / 8.0);
    vec2 q = uv + vec2(cos(a) * r * aspYX, sin(a) * r);
    sum += texture(physTex, clamp(q, 0.0, 1.0)).ba;
  }
  fragColor = vec4(sum / 10.0, 0.0, 1.0);
}
)";

}  // namespace fx

namespace {

// A framebuffer that draws the spring state into attachment 0 and the physics field into
// attachment 1; 0 when the two targets are missing, of different sizes, or cannot be combined.
GLuint MakePhysicsDrawFbo(const ffglex::FFGLFBO& spring, const ffglex::FFGLFBO& phys) {
  if (!spring.Exists() || !phys.Exists()) return 0;
  if (spring.GetWidth() != phys.GetWidth() || spring.GetHeight() != phys.GetHeight()) return 0;
  const GLuint targets[2] = {spring.GetTextureID(), phys.GetTextureID()};
  return ffglex::MakeMultiTargetFramebuffer(targets, 2);
}

}  // namespace

namespace fx {

bool BodyPhysics::Compile() {
  return program_.Compile(kFullscreenVS, kPhysicsFS) && smoothing_.Compile() &&
         flowTermsProgram_.Compile(kFullscreenVS, kFlowTermsFS) &&
         packProgram_.Compile(kFullscreenVS, kNeighbourPackFS);
}

bool BodyPhysics::CompileInertia() { return inertiaProgram_.Compile(kFullscreenVS, kInertiaFS); }

bool BodyPhysics::MakeTargets(int w, int h, bool withInertia) {
  auto remake = [&](ffglex::FFGLFBO& t) {
    t.Release();
    return t.Initialise(w, h, GL_RGBA16F);
  };
  if (!remake(physTargets_[0]) || !remake(springTargets_[0])) return false;
  if (withInertia && !remake(inertiaTarget_)) return false;
  ClearTarget(physTargets_[0].GetGLID());
  ClearTarget(springTargets_[0].GetGLID());
  if (!remake(physTargets_[1]) || !remake(springTargets_[1])) return false;
  ClearTarget(physTargets_[1].GetGLID());
  ClearTarget(springTargets_[1].GetGLID());
  warm_ = 2;
  lastFrameTime_ = -1.0;
  return true;
}

void BodyPhysics::ReleaseDrawFbos() {
  for (GLuint& fbo : drawFbos_) {
    if (fbo && !ffglex::ForgettingGLNames()) glDeleteFramebuffers(1, &fbo);
    fbo = 0;
  }
}

void BodyPhysics::Release() {
  program_.FreeGLResources();
  smoothing_.Release();
  flowTermsProgram_.FreeGLResources();
  flowTermsTarget_.Release();
  packProgram_.FreeGLResources();
  neighbourTarget_.Release();
  ReleaseDrawFbos();
  for (int i = 0; i < 2; ++i) {
    physTargets_[i].Release();
    springTargets_[i].Release();
  }
  inertiaTarget_.Release();
  inertiaProgram_.FreeGLResources();
}

bool BodyPhysics::ProgramReady(const char* which) const {
  return NamedProgramReady(which, {{"physics", &program_},
                                   {"inertia", &inertiaProgram_},
                                   {"flowTerms", &flowTermsProgram_},
                                   {"neighbourPack", &packProgram_}}) ||
         smoothing_.ProgramReady(which);
}

void BodyPhysics::Run(const ffglex::FFGLScreenQuad& quad, const PhysicsFrameInputs& in) {
  passtimer::Mark(passtimer::kPhysics);
  frameStep_ = NextFrameStep(&lastFrameTime_, in.hostTime, in.timeUsable);
  if (!program_.IsReady()) return;

  const int cur = index_;
  const int dst = 1 - cur;
  for (const int i : {dst, cur}) {
    if (!drawFbos_[i]) drawFbos_[i] = MakePhysicsDrawFbo(springTargets_[i], physTargets_[i]);
  }
  if (!drawFbos_[dst]) return;
  const GLuint flowTerms = RunFlowTerms(quad, in, springTargets_[cur].GetTextureID());
  if (!flowTerms) return;
  const GLuint neighbours = PackNeighbours(quad, in, physTargets_[cur].GetTextureID());
  if (!neighbours) return;
  program_.Set("flowTerms", 3);
  program_.Set("nbrTex", 4);
  program_.Set("fieldTex", 0);
  program_.Set("physTex", 1);
  program_.Set("physVTex", 2);
  program_.Set("fieldTexel", in.field.texel[0], in.field.texel[1]);
  program_.Set("dt", frameStep_);
  program_.Set("warm", warm_ < 1 ? 1.f : 0.f);
  program_.Set("inertia", in.inertia);
  {
    ffglex::Scoped2DTextureBinding flowTermsUnit(3, flowTerms);
    ffglex::Scoped2DTextureBinding neighboursUnit(4, neighbours);
    DrawFieldPass(quad, program_, drawFbos_[dst], in.field.w, in.field.h, in.maskField,
                  physTargets_[cur].GetTextureID(), springTargets_[cur].GetTextureID());
  }
  // The state just written, averaged over each moving body, goes back into the targets read
  // this frame, which become current again; without the smoothing the new ones become current.
  BodySmoothingInputs s;
  s.field = in.field;
  s.physTex = physTargets_[dst].GetTextureID();
  s.springTex = springTargets_[dst].GetTextureID();
  s.physFbo = physTargets_[dst].GetGLID();
  s.drawFbo = drawFbos_[cur];
  s.scratchFbo = in.scratchFbo;
  s.scratchTex = in.scratchTex;
  s.fullFrame = in.fullFrame;
  s.restart = warm_ > 0;
  if (!smoothing_.Run(quad, s)) index_ = dst;
  if (warm_ > 0) --warm_;

  if (in.lowPass && inertiaTarget_.Exists() && inertiaProgram_.IsReady()) {
    const int hostW = in.hostViewport[2] > 1 ? in.hostViewport[2] : 1;
    inertiaProgram_.Set("physTex", 0);
    inertiaProgram_.Set("aspYX",
                        static_cast<float>(in.hostViewport[3]) / static_cast<float>(hostW));
    DrawFieldPass(quad, inertiaProgram_, inertiaTarget_.GetGLID(), in.field.w, in.field.h,
                  physTargets_[index_].GetTextureID());
  }
}

}  // namespace fx
