/*
 * Sizes, clocks and draws the pre pass and the state passes of the main program. PrePass::Run
 * draws once a frame into one target sized by PreSizeFor, and Bind hands that target to the main
 * program on unit 4. StatePasses::Run keeps a pair at the capped size, draws `iterations` times,
 * each draw reading the other member on unit 8 (and the pre target on unit 4 once it is made), and
 * Bind hands the newest member over. The pre pass runs before the state passes when both are used,
 * since the state draw reads its size. Each Run puts the host viewport back afterwards.
 */
#include "fields/StatePre.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "fields/FieldPass.h"
#include "fields/Services.h"
#include "host/Scoped.h"

namespace fx {

// Example: rw 1920, rh 1080, unclampedRH 1080, scale 0.5 gives 540 lines, below 720, so s becomes
// 0.667 and the size is 1280 x 720; with a budget of 400000 the 921600 pixels scale by k 0.659 to
// 843 x 474.
void PreSizeFor(int rw, int rh, float unclampedRH, float scale, double budget, int fixedW, int fixedH,
                int* w, int* h) {
  float s = scale;
  if (unclampedRH > 720.f) {
    if (static_cast<float>(rh) * s < 720.f) s = 720.f / static_cast<float>(rh);
  } else if (s < 1.f) {
    s = 1.f;
  }
  int pw = std::max(8, static_cast<int>(std::lround(s * static_cast<float>(rw))));
  int ph = std::max(8, static_cast<int>(std::lround(static_cast<float>(rh) * s)));
  const double b = std::max(4096.0, budget);
  const double pixels = static_cast<double>(pw) * static_cast<double>(ph);
  if (pixels > b) {
    const double k = 1.0 / std::sqrt(pixels / b);
    pw = std::max(8, static_cast<int>(pw * k));
    ph = std::max(8, static_cast<int>(ph * k));
  }
  if (fixedW > 0) {
    pw = fixedW;
    ph = fixedH;
  }
  *w = pw;
  *h = ph;
}

// Example: last 10.0 and now 10.002 keep the state with a step raised to 1/240 s; now 12.0 is more
// than 1 s on, so the state is dropped and the step is 1/60 s.
bool StateClock(double* last, double now, float* step) {
  const double since = now - *last;
  const bool keep = *last >= 0.0 && since >= 0.0 && since <= 1.0;
  *step = keep ? static_cast<float>(std::min(std::max(since, 1.0 / 240.0), 1.0 / 15.0)) : 1.f / 60.f;
  *last = now;
  return keep;
}

}  // namespace fx

namespace {

// The inputs that the pre and state programs share: frame input, mask, motion and physics
// fields. Bound for the scope of one draw; every unit is unbound again afterwards.
struct SideBindings {
  // Optional so that each binding can be made in place and undone when the struct leaves its
  // scope.
  std::optional<ffglex::Scoped2DTextureBinding> input, mask, motion, phys;
  explicit SideBindings(const fx::SideFrameInputs& in) {
    input.emplace(0, in.frameInput);
    mask.emplace(1, in.maskField);
    // Unit 3 stays untouched when there is no motion field; the other units are bound even to
    // texture 0.
    if (in.motionField) motion.emplace(3, in.motionField);
    phys.emplace(5, in.physField);
  }
};

// Binds a texture to a unit of the bound main program and names it for the sampler.
unsigned BindUnit(ffglex::FFGLShader& program, GLuint unit, GLuint texture, const char* sampler) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Leaves unit 0 active, as the draws that follow expect.
  glActiveTexture(GL_TEXTURE0);
  program.Set(sampler, static_cast<int>(unit));
  // The bit of the unit used, so the caller can tell which units it bound.
  return 1u << unit;
}

void RestoreViewport(const fx::SideFrameInputs& in) {
  glViewport(in.hostViewport[0], in.hostViewport[1], in.hostViewport[2], in.hostViewport[3]);
}

}  // namespace

namespace fx {

bool PrePass::Compile(const std::string& vertexText, const std::string& fragmentText) {
  return program_.Compile(vertexText, fragmentText);
}

void PrePass::Run(const ffglex::FFGLScreenQuad& quad, const SideFrameInputs& in, const Options& o) {
  if (!program_.IsReady()) return;

  int w = 0, h = 0;
  PreSizeFor(in.renderW, in.renderH, in.unclampedRH, o.scale, o.pixelBudget, o.fixedW, o.fixedH,
             &w, &h);
  if (width_ != w || height_ != h || !target_.Exists()) {
    target_.Release();
    // A fixed size is drawn at 32-bit floats, any other at 16-bit.
    const bool made = target_.Initialise(w, h, o.fixedW > 0 ? GL_RGBA32F : GL_RGBA16F);
    width_ = made ? w : 0;
    height_ = made ? h : 0;
    if (!made) return;
  }

  {
    ffglex::ScopedFBOBinding target(target_.GetGLID());
    glViewport(0, 0, width_, height_);
    ffglex::ScopedShaderBinding program(program_);
    in.setUniforms(program_, static_cast<float>(in.renderW), static_cast<float>(in.renderH));
    program_.Set("preTexel", 1.f / static_cast<float>(width_), 1.f / static_cast<float>(height_));
    SideBindings sides(in);
    quad.Draw();
  }
  RestoreViewport(in);
}

unsigned PrePass::Bind(ffglex::FFGLShader& program) const {
  // No pre target has been made: nothing is bound and no unit is reported.
  if (width_ <= 0) return 0;
  const unsigned units = BindUnit(program, 4, target_.GetTextureID(), "preTex");
  program.Set("preTexel", 1.f / static_cast<float>(width_), 1.f / static_cast<float>(height_));
  return units;
}

void PrePass::Release() {
  program_.FreeGLResources();
  target_.Release();
  width_ = height_ = 0;
}

bool StatePasses::Compile(const std::string& vertexText, const std::string& fragmentText) {
  return program_.Compile(vertexText, fragmentText);
}

void StatePasses::Run(const ffglex::FFGLScreenQuad& quad, const SideFrameInputs& in, float scale,
                      int iterations, const PrePass* pre) {
  if (!program_.IsReady()) return;

  int w = 0, h = 0;
  CappedSizeFor(in.hostViewport[2], in.hostViewport[3], scale, &w, &h);
  bool keep = false;
  if (width_ != w || height_ != h || !targets_[0].Exists()) {
    targets_[0].Release();
    targets_[1].Release();
    const bool made = targets_[0].Initialise(w, h, GL_RGBA16F) && targets_[1].Initialise(w, h, GL_RGBA16F);
    if (!made) {
      targets_[0].Release();
      targets_[1].Release();
      width_ = height_ = 0;
      // The clock still moves to now, so a later successful make does not measure its step from a
      // stale time.
      StateClock(&lastTime_, in.now, &step_);
      return;
    }
    width_ = w;
    height_ = h;
    // A fresh pair starts at the default step; keep stays false, so both members are cleared
    // below.
    step_ = 1.f / 60.f;
    lastTime_ = in.now;
  } else {
    keep = StateClock(&lastTime_, in.now, &step_);
  }
  // Also reached when the clock drops the state (a gap over 1 s or time going backwards), so the
  // state starts again from zero.
  if (!keep) {
    ClearTarget(targets_[0].GetGLID());
    ClearTarget(targets_[1].GetGLID());
  }

  const bool withPre = pre && pre->Width() > 0;
  for (int pass = 0; pass < iterations; ++pass) {
    {
      // Writes the member that is not current; the swap after the draw makes the next iteration
      // read this one, and Bind reads the last one written.
      ffglex::ScopedFBOBinding target(targets_[1 - index_].GetGLID());
      glViewport(0, 0, width_, height_);
      ffglex::ScopedShaderBinding program(program_);
      program_.Set("stateIter", pass);
      in.setUniforms(program_, static_cast<float>(in.hostViewport[2]),
                     static_cast<float>(in.hostViewport[3]));
      program_.Set("stateTex", 8);
      program_.Set("stateTexel", 1.f / static_cast<float>(width_), 1.f / static_cast<float>(height_));
      program_.Set("stateDt", step_);
      if (withPre) {
        program_.Set("preTex", 4);
        program_.Set("preTexel", 1.f / static_cast<float>(pre->Width()),
                     1.f / static_cast<float>(pre->Height()));
      }
      SideBindings sides(in);
      std::optional<ffglex::Scoped2DTextureBinding> preUnit;
      if (withPre) preUnit.emplace(4, pre->Texture());
      ffglex::Scoped2DTextureBinding state(8, targets_[index_].GetTextureID());
      quad.Draw();
    }
    index_ = 1 - index_;
  }
  RestoreViewport(in);
}

unsigned StatePasses::Bind(ffglex::FFGLShader& program) const {
  if (width_ <= 0) return 0;
  const unsigned units = BindUnit(program, 8, targets_[index_].GetTextureID(), "stateTex");
  program.Set("stateTexel", 1.f / static_cast<float>(width_), 1.f / static_cast<float>(height_));
  program.Set("stateDt", step_);
  return units;
}

void StatePasses::Release() {
  program_.FreeGLResources();
  targets_[0].Release();
  targets_[1].Release();
  // With no last time, the next clock step drops the state.
  lastTime_ = -1.0;
  width_ = height_ = 0;
}

}  // namespace fx
