// The pre-pass (an effect's fxPre drawn once per frame into a smaller texture) and the state
// passes (an effect's fxState updating a persistent texture from its previous content), and
// the binding of both, with the echo frames, in the main pass. The programs themselves are
// assembled from the effect's text (shaders/Assembly.cpp) and compiled at GL initialisation.
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/FXBase.h"
#include "fields/FieldPass.h"
#include "fields/Services.h"
#include "host/Scoped.h"

namespace fx {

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
struct SideInputs {
  std::optional<ffglex::Scoped2DTextureBinding> input, mask, motion, phys;
};

}  // namespace

void FXBase::SetSideUniforms(ffglex::FFGLShader& program, const FXFrame& f, float resW, float resH) {
  SetDefaultUniforms(program);
  SetParamUniforms(program);
  program.Set("resolution", resW, resH);
  program.Set("inputTexture", 0);
  program.Set("maxUV", f.maxUV[0], f.maxUV[1]);
  program.Set("maskField", 1);
  program.Set("fieldTexel", f.fieldTexel[0], f.fieldTexel[1]);
  // The main pass counts this frame's bar afterwards.
  program.Set("beatClock", barCount + GetBarPhase());
  if (motionFlag) program.Set("motionField", 3);
  program.Set("physField", 5);
}

void FXBase::RunPrePass(const FXFrame& f) {
  if (!preFlag || !preProgram.IsReady()) return;

  int w = 0, h = 0;
  const float unclampedRH = static_cast<float>(f.hostViewport[3]) * f.scale;
  fx::PreSizeFor(f.renderW, f.renderH, unclampedRH, preScale, prePixelBudget, preFixedW, preFixedH, &w, &h);
  if (preWidth != w || preHeight != h || !preTarget.Exists()) {
    preTarget.Release();
    const bool made = preTarget.Initialise(w, h, preFixedW > 0 ? GL_RGBA32F : GL_RGBA16F);
    preWidth = made ? w : 0;
    preHeight = made ? h : 0;
    if (!made) return;
  }

  {
    ffglex::ScopedFBOBinding target(preTarget.GetGLID());
    glViewport(0, 0, preWidth, preHeight);
    ffglex::ScopedShaderBinding program(preProgram.GetGLID());
    SetSideUniforms(preProgram, f, static_cast<float>(f.renderW), static_cast<float>(f.renderH));
    preProgram.Set("preTexel", 1.f / static_cast<float>(preWidth), 1.f / static_cast<float>(preHeight));
    SideInputs in;
    in.input.emplace(0, f.frameInput);
    in.mask.emplace(1, maskFields[maskFieldIndex].GetTextureID());
    if (motionFlag) in.motion.emplace(3, motionTargets[motionIndex].GetTextureID());
    in.phys.emplace(5, physTargets[physIndex].GetTextureID());
    quad.Draw();
  }
  glViewport(f.hostViewport[0], f.hostViewport[1], f.hostViewport[2], f.hostViewport[3]);
}

void FXBase::RunStatePasses(const FXFrame& f) {
  if (!stateFlag || !stateProgram.IsReady()) return;

  int w = 0, h = 0;
  fx::CappedSizeFor(f.hostViewport[2], f.hostViewport[3], stateScale, &w, &h);
  const double now = GetHostTime();
  bool keep = false;
  if (stateWidth != w || stateHeight != h || !stateTargets[0].Exists()) {
    stateTargets[0].Release();
    stateTargets[1].Release();
    const bool made = stateTargets[0].Initialise(w, h, GL_RGBA16F) && stateTargets[1].Initialise(w, h, GL_RGBA16F);
    if (!made) {
      stateTargets[0].Release();
      stateTargets[1].Release();
      stateWidth = stateHeight = 0;
      fx::StateClock(&stateLastTime, now, &stateStep);
      return;
    }
    stateWidth = w;
    stateHeight = h;
    stateStep = 1.f / 60.f;
    stateLastTime = now;
  } else {
    keep = fx::StateClock(&stateLastTime, now, &stateStep);
  }
  if (!keep) {
    fx::ClearTarget(stateTargets[0].GetGLID());
    fx::ClearTarget(stateTargets[1].GetGLID());
  }

  const bool withPre = preFlag && preWidth > 0;
  for (int pass = 0; pass < stateIterations; ++pass) {
    {
      ffglex::ScopedFBOBinding target(stateTargets[1 - stateIndex].GetGLID());
      glViewport(0, 0, stateWidth, stateHeight);
      ffglex::ScopedShaderBinding program(stateProgram.GetGLID());
      stateProgram.Set("stateIter", pass);
      SetSideUniforms(stateProgram, f, static_cast<float>(f.hostViewport[2]),
                      static_cast<float>(f.hostViewport[3]));
      stateProgram.Set("stateTex", 8);
      stateProgram.Set("stateTexel", 1.f / static_cast<float>(stateWidth), 1.f / static_cast<float>(stateHeight));
      stateProgram.Set("stateDt", stateStep);
      if (withPre) {
        stateProgram.Set("preTex", 4);
        stateProgram.Set("preTexel", 1.f / static_cast<float>(preWidth), 1.f / static_cast<float>(preHeight));
      }
      SideInputs in;
      in.input.emplace(0, f.frameInput);
      in.mask.emplace(1, maskFields[maskFieldIndex].GetTextureID());
      if (motionFlag) in.motion.emplace(3, motionTargets[motionIndex].GetTextureID());
      in.phys.emplace(5, physTargets[physIndex].GetTextureID());
      std::optional<ffglex::Scoped2DTextureBinding> pre;
      if (withPre) pre.emplace(4, preTarget.GetTextureID());
      ffglex::Scoped2DTextureBinding state(8, stateTargets[stateIndex].GetTextureID());
      quad.Draw();
    }
    stateIndex = 1 - stateIndex;
  }
  glViewport(f.hostViewport[0], f.hostViewport[1], f.hostViewport[2], f.hostViewport[3]);
}

unsigned FXBase::BindServiceInputs(ffglex::FFGLShader& program) {
  unsigned units = history.Bind(program, GetHostTime(), historyCount);
  auto bind = [&](GLuint unit, GLuint texture, const char* sampler) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glActiveTexture(GL_TEXTURE0);
    program.Set(sampler, static_cast<int>(unit));
    units |= 1u << unit;
  };
  if (stateFlag && stateWidth > 0) {
    bind(8, stateTargets[stateIndex].GetTextureID(), "stateTex");
    program.Set("stateTexel", 1.f / static_cast<float>(stateWidth), 1.f / static_cast<float>(stateHeight));
    program.Set("stateDt", stateStep);
  }
  if (preFlag && preWidth > 0) {
    bind(4, preTarget.GetTextureID(), "preTex");
    program.Set("preTexel", 1.f / static_cast<float>(preWidth), 1.f / static_cast<float>(preHeight));
  }
  return units;
}
