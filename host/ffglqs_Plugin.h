// The quick-start layer: a plugin with named parameters, one effect program, a full-screen
// quad, the frame clock and the host values. Derived effects override the four hooks at the
// end of the virtual table: Init, Update, Render and Clean.
#pragma once

#include <memory>
#include <string>

#include "host/FFGLPlugin.h"
#include "host/FrameClock.h"
#include "host/Params.h"
#include "host/ScreenQuad.h"
#include "host/Shader.h"

namespace ffglqs {

class Plugin : public CFFGLPlugin {
 public:
  Plugin();
  ~Plugin() override;

  FFResult InitGL(const FFGLViewportStruct* viewport) override;
  FFResult DeInitGL() override;
  FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override;
  void SetTime(double hostTime) override;
  void SetBeatInfo(float bpm, float barPhase) override;

  // Parameter table in the quick-start style.
  void AddParam(std::shared_ptr<Param> param);
  std::shared_ptr<Param> GetParam(const std::string& name) const { return FindParam(name); }
  // Sets the display name of the parameter at index; false for a bad index. The host is not
  // told (no parameter event is raised).
  bool SetParamDisplayName(unsigned index, const std::string& displayName, bool notifyHost);

  // Host values.
  double GetHostTime() const { return hostTime_.Seconds(); }
  bool HostTimeUsable() const { return hostTime_.Usable(); }
  const HostTime& GetHostTimeState() const { return hostTime_; }
  float GetBpm() const { return bpm_; }
  float GetBarPhase() const { return barPhase_; }
  const FrameClock& GetClock() const { return clock_; }
  // True when the GL context current now is the one the instance was set up in. Elsewhere its
  // names mean nothing (or the host's own objects): frames fail and clean-up forgets them.
  bool InOwnContext() const;

  // Sets time, deltaTime, frame, resolution, bpm and phase on a program, in that order.
  void SetDefaultUniforms(ffglex::FFGLShader& shader);
  // One float uniform per range or option parameter, named as the parameter.
  void SetParamUniforms(ffglex::FFGLShader& shader);
  // The fragment text of this plugin's effect program (before the header is added).
  const std::string& GetFragmentShaderCode() const { return fragmentCode_; }
  std::string BuildFragmentText(const std::string& code) const;
  const std::string& GetVertexShaderCode() const { return vertexCode_; }

  // The hooks, last in the virtual table.
  virtual FFResult Init() { return FF_SUCCESS; }
  virtual void Update() {}
  virtual FFResult Render(ProcessOpenGLStruct* frame) = 0;
  virtual void Clean() {}

 protected:
  void SetFragmentShader(const std::string& code) { fragmentCode_ = code; }
  void SetVertexShader(const std::string& code) { vertexCode_ = code; }
  // The plugin's own program shares its vertex stage with other programs of the same vertex text
  // (ffglex::FFGLShader::CompileSharingVertexStage): for plugins that set every vertex uniform
  // before each draw with it.
  void ShareVertexStage() { shareVertexStage_ = true; }

  ffglex::FFGLShader shader;
  ffglex::FFGLScreenQuad quad;

 private:
  std::string vertexCode_;
  std::string fragmentCode_;
  bool shareVertexStage_ = false;
  HostTime hostTime_;
  float bpm_ = 120.f;
  float barPhase_ = 0.f;
  FrameClock clock_;
  void* glContext_ = nullptr;  // current at GL instantiation
};

}  // namespace ffglqs
