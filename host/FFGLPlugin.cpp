#include "host/FFGLPlugin.h"

#include <cmath>

bool CFFGLPlugin::SetFloatParameter(unsigned index, float value) {
  ffglqs::Param* p = GetParamAt(index);
  if (!p) return false;
  // A value that is not a number would poison every shader that reads the parameter.
  if (!std::isfinite(value)) return false;
  p->SetValue(value);
  return true;
}

bool CFFGLPlugin::GetFloatParameter(unsigned index, float* value) const {
  ffglqs::Param* p = GetParamAt(index);
  if (!p) return false;
  *value = p->GetValue();
  return true;
}

void CFFGLPlugin::SetTime(double) {}
void CFFGLPlugin::SetBeatInfo(float, float) {}
void CFFGLPlugin::Resize(const FFGLViewportStruct& viewport) { viewport_ = viewport; }

FFUInt32 CFFGLPlugin::GetInputStatus(unsigned index) const {
  if (index >= GetMaxInputs()) return FF_FAIL;
  return FF_INPUT_INUSE;
}
