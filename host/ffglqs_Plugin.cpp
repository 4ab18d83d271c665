/*
 * Sets up and runs the quick-start plugin in GL. InitGL records the current context, compiles the
 * program with one uniform declared per parameter, builds the quad and then calls the derived
 * Init; DeInitGL frees these again. Each frame, ProcessOpenGL fails outside the recorded context,
 * advances the clock from host time, binds the program, sets the default and parameter uniforms,
 * and then calls Update and Render. Parameters must be added before InitGL, because their uniforms
 * are declared only then.
 */
#include "host/ffglqs_Plugin.h"

#include <optional>

#include "host/EffectShaderText.h"
#include "host/Platform.h"
#include "host/Scoped.h"

namespace ffglqs {

Plugin::Plugin() { clock_.startNanos = fxplatform::WallClockNanos(); }

Plugin::~Plugin() = default;

FFResult Plugin::InitGL(const FFGLViewportStruct* viewport) {
  // A null viewport fails before any GL work, so there is nothing to release.
  if (!viewport) return FF_FAIL;
  glContext_ = fxplatform::CurrentGLContext();
  // Parameter uniforms are declared from the table, so the table is complete by now.
  const std::string fragmentText = BuildFragmentText(fragmentCode_);
  const bool compiled = shareVertexStage_ ? shader.CompileSharingVertexStage(vertexCode_, fragmentText)
                                          : shader.Compile(vertexCode_, fragmentText);
  // Short-circuit order: Init runs only after the program and the quad are both ready.
  if (!compiled || !quad.Initialise() ||
      Init() != FF_SUCCESS) {
    // Any failure undoes the partial setup; this also calls the derived Clean.
    DeInitGL();
    return FF_FAIL;
  }
  viewport_ = *viewport;
  return FF_SUCCESS;
}

FFResult Plugin::DeInitGL() {
  // In another context than the one the instance was set up in, its names may be the host's own
  // objects (or nothing): they are forgotten, not deleted.
  std::optional<ffglex::ScopedForgetGLNames> forget;
  // The scope lives until the function returns, so it covers all three releases below.
  if (!InOwnContext()) forget.emplace();
  shader.FreeGLResources();
  quad.Release();
  Clean();
  return FF_SUCCESS;
}

FFResult Plugin::ProcessOpenGL(ProcessOpenGLStruct* frame) {
  if (!shader.IsReady() || !InOwnContext()) return FF_FAIL;
  clock_.Update(hostTime_.Seconds());
  // The binding stays for Update and Render and ends when the function returns.
  ffglex::ScopedShaderBinding bind(shader);
  SetDefaultUniforms(shader);
  SetParamUniforms(shader);
  Update();
  const FFResult result = Render(frame);
  return result;
}

bool Plugin::InOwnContext() const { return fxplatform::CurrentGLContext() == glContext_; }

void Plugin::SetTime(double hostTime) { hostTime_.Set(hostTime); }

void Plugin::SetBeatInfo(float bpm, float barPhase) {
  bpm_ = bpm;
  barPhase_ = barPhase;
}

void Plugin::AddParam(std::shared_ptr<Param> param) { AddParamToTable(std::move(param)); }

// notifyHost is ignored.
bool Plugin::SetParamDisplayName(unsigned index, const std::string& displayName, bool /*notifyHost*/) {
  Param* p = GetParamAt(index);
  if (!p) return false;
  p->SetDisplayName(displayName);
  return true;
}

void Plugin::SetDefaultUniforms(ffglex::FFGLShader& s) {
  s.Set("time", clock_.time);
  s.Set("deltaTime", clock_.deltaTime);
  s.Set("frame", clock_.frame);
  s.Set("resolution", static_cast<float>(viewport_.width), static_cast<float>(viewport_.height));
  s.Set("bpm", bpm_);
  s.Set("phase", barPhase_);
}

void Plugin::SetParamUniforms(ffglex::FFGLShader& s) {
  for (unsigned i = 0; i < GetNumParams(); ++i) {
    const Param* p = GetParamAt(i);
    // The same type filter as BuildFragmentText, so every uniform set here was declared.
    if (p->GetType() == FF_TYPE_STANDARD || p->GetType() == FF_TYPE_OPTION)
      s.Set(p->GetName().c_str(), p->GetValue());
  }
}

std::string Plugin::BuildFragmentText(const std::string& code) const {
  std::vector<std::string> names;
  for (unsigned i = 0; i < GetNumParams(); ++i) {
    const Param* p = GetParamAt(i);
    if (p->GetType() == FF_TYPE_STANDARD || p->GetType() == FF_TYPE_OPTION) names.push_back(p->GetName());
  }
  return BuildEffectFragmentText(names, code);
}

}  // namespace ffglqs
