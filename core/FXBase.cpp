#include "core/FXBase.h"

#include <algorithm>
#include <cstring>

#include "shaders/Passes.h"
#include "core/MainBlocks.h"
#include "diag/PassTimer.h"
#include "fields/FieldShaders.h"
#include "host/EffectShaderText.h"
#include "shaders/Assembly.h"

// The plugin layer's own program (`shader`) is made from the main text with the blocks' vertex
// stage, shared as the main variants share it: the same texts as the main pass's full variant,
// so the program cache hands both the same program and the text is compiled once. It draws the
// picture as one block when the block classes are missing (DrawMainPrograms). The other passes
// that take the effect's uniforms keep the plain effect vertex stage.
FXBase::FXBase() {
  SetVertexShader(fxmain::kBlockVS);
  ShareVertexStage();
}

// Only memory is released here: the clean-up hook has already given back every GL object.
FXBase::~FXBase() = default;

void FXBase::EnableState(float scale, int iterations) {
  stateFlag = true;
  stateScale = scale;
  stateIterations = std::max(0, iterations);
}

void FXBase::EnablePre(float scale, double pixelBudget, int fixedW, int fixedH) {
  preFlag = true;
  preScale = scale;
  prePixelBudget = std::max(4096.0, pixelBudget);
  preFixedW = fixedW;
  preFixedH = fixedH;
}

void FXBase::EnableHistory(int count, float scale, float interval) {
  // Four echo targets and four samplers exist; nothing outside 0..4 reaches the pipeline.
  historyCount = std::min(4, std::max(0, count));
  historyScale = scale;
  historyInterval = interval;
}

float FXBase::ParamValue(const char* name, float fallback) const {
  for (unsigned i = 0; i < GetNumParams(); ++i) {
    const ffglqs::Param* p = GetParamAt(i);
    if (p->GetName() == name) return p->GetValue();
  }
  return fallback;
}

bool FXBase::HasParam(const char* name) const {
  for (unsigned i = 0; i < GetNumParams(); ++i) {
    if (GetParamAt(i)->GetName() == name) return true;
  }
  return false;
}

void FXBase::SetupEffect(const std::string& effectText, bool make3D, int autoMaterial, int scopeKind) {
  using ffglqs::ParamOption;
  using ffglqs::ParamRange;

  // The common parameter block, after the effect's own parameters.
  autoMaterialIndex = std::min(9, std::max(0, autoMaterial));

  if (!HasParam("Motion_Sens")) {
    AddParam(ParamOption::Create("Motion_Mode", {"No Motion", "Motion"}, 0));
    AddParam(ParamRange::Create("Motion", 1.f, {0.f, 1.f}));
    AddParam(ParamRange::Create("Motion_Sens", 0.6f, {0.f, 1.f}));
    AddParam(ParamRange::Create("Motion_Decay", 0.92f, {0.f, 0.99f}));
    motionFlag = true;
    motionRevealFlag = true;
  } else {
    motionRevealFlag = false;
  }

  genericInertiaFlag = fxshaders::GenericInertiaFor(effectText);
  mainUsesVol3D = effectText.find("vol3D") != std::string::npos;

  if (make3D) AddParam(ParamRange::Create("Studio_3D", 0.f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Debris", 0.35f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Collide", 1.f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Ground", 1.f, {0.f, 1.f}));
  AddParam(ParamOption::Create("Material",
                               {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous",
                                "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"},
                               0));
  AddParam(ParamRange::Create("Edge_Smooth", 0.8f, {0.f, 1.f}));
  AddParam(ParamRange::Create("Inertia", 1.f, {0.f, 2.f}));
  AddParam(ParamOption::Create("Scope", {"Full Frame", "Person"}, scopeKind == 2 ? 0u : 1u));
  AddParam(ParamOption::Create("Mask_Source", {"Alpha (QvoAlpha)", "Luma Key"}, scopeKind == 1 ? 1u : 0u));
  AddParam(ParamRange::Create("Luma_Key", 0.12f, {0.f, 1.f}));
  AddParam(ParamOption::Create("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));

  for (unsigned i = 0; i < GetNumParams(); ++i) {
    std::string shown = GetParamAt(i)->GetName();
    std::replace(shown.begin(), shown.end(), '_', ' ');
    SetParamDisplayName(i, shown, false);
  }

  // The program texts.
  fxshaders::Switches sw;
  sw.genericInertia = genericInertiaFlag;
  sw.make3D = make3D;
  sw.motionReveal = motionRevealFlag;
  sw.brand = brandFlag;
  SetFragmentShader(fxshaders::AssembleMain(effectText, sw));
  if (preFlag) preProgramText = fxshaders::AssemblePre(effectText);
  if (stateFlag) stateProgramText = fxshaders::AssembleState(effectText);
}

FFResult FXBase::Init() {
  passtimer::Attach(this);
  const std::string vs = fx::kFullscreenVS;
  if (!mask.Compile()) return FF_FAIL;
  if (motionFlag && !motion.Compile()) return FF_FAIL;
  if (stateFlag && !statePasses.Compile(ffglqs::kEffectVertexShader, BuildFragmentText(stateProgramText)))
    return FF_FAIL;
  if (preFlag && !prePass.Compile(ffglqs::kEffectVertexShader, BuildFragmentText(preProgramText)))
    return FF_FAIL;
  if (historyCount > 0 && !history.Compile()) return FF_FAIL;
  if (!bodyPhysics.Compile()) return FF_FAIL;
  if (motionFlag && !fieldTail.Compile()) return FF_FAIL;
  if (!stabiliser.Compile()) return FF_FAIL;
  if (!mask.CompileSmoothing()) return FF_FAIL;
  if (genericInertiaFlag && !bodyPhysics.CompileInertia()) return FF_FAIL;
  if (!CompileMainPrograms()) return FF_FAIL;
  debris.CompileAhead();
  return FF_SUCCESS;
}

void FXBase::Clean() {
  passtimer::Detach(this);
  mask.Release();
  motion.Release();
  bodyPhysics.Release();
  fieldTail.Release();
  stabiliser.Release();

  debris.Release();
  targetpool::Release(debrisPicture);
  blitProgram.FreeGLResources();
  targetpool::Release(scaledTarget);
  scaledRenderWidth = scaledRenderHeight = 0;

  perfLog.ReleaseQueries();

  statePasses.Release();
  history.Release();

  prePass.Release();

  mainPrograms.Release();
  mainBlocks.Release();

  blitProgramFailed = false;
  fieldWidth = fieldHeight = 0;
}

bool FXBase::ProgramReady(const char* which) const {
  const auto is = [which](const char* name) { return std::strcmp(which, name) == 0; };
  if (is("stabiliser")) return stabiliser.ProgramReady();
  if (is("reveal")) return stabiliser.RevealProgramReady();
  if (is("historyCopy")) return history.ProgramReady();
  if (is("motion")) return motion.ProgramReady();
  if (is("fieldTail")) return fieldTail.ProgramReady();
  if (is("state")) return statePasses.ProgramReady();
  if (is("pre")) return prePass.ProgramReady();
  if (is("blit")) return blitProgram.IsReady();
  return mask.ProgramReady(which) || bodyPhysics.ProgramReady(which);
}
