// A plugin instance as the entry points see it: parameter values, host values and the GL
// lifecycle. The quick-start layer (ffglqs::Plugin) fills in the GL work.
#pragma once

#include "host/FFGL.h"
#include "host/FFGLPluginManager.h"

class CFFGLPlugin : public CFFGLPluginManager {
 public:
  CFFGLPlugin() = default;
  ~CFFGLPlugin() override = default;

  // GL lifecycle, called with the instance's GL context current.
  virtual FFResult InitGL(const FFGLViewportStruct* viewport) = 0;
  virtual FFResult DeInitGL() = 0;
  virtual FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) = 0;

  // Parameter values in the parameter's own units; false for a bad index.
  virtual bool SetFloatParameter(unsigned index, float value);
  virtual bool GetFloatParameter(unsigned index, float* value) const;

  // Host values; no GL context is needed.
  virtual void SetTime(double hostTime);
  virtual void SetBeatInfo(float bpm, float barPhase);
  virtual void Resize(const FFGLViewportStruct& viewport);
  virtual FFUInt32 GetInputStatus(unsigned index) const;

  const FFGLViewportStruct& GetViewport() const { return viewport_; }

 protected:
  FFGLViewportStruct viewport_{0, 0, 0, 0};
};
