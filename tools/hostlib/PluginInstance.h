// One GL instance of a loaded plugin, driven like a host drives it: instantiate with a
// viewport, parameters set by name, time and beat, the process call with the input texture and
// the host framebuffer bound, resize, deinstantiate. GL calls need the context current.
#pragma once

#include "tools/hostlib/PluginLibrary.h"

#include <GL/glew.h>

#include <string>
#include <vector>

namespace fxhost {

// A parameter value resolved against the parameter table: what FF_SET_PARAMETER will carry.
struct ParamSetting {
  uint32_t index = 0;
  std::string name;     // the plugin's parameter name
  bool isText = false;  // text/file parameter: `text` is sent as char*
  float value = 0.0f;   // float value (for options: the chosen element's value)
  std::string text;
  std::string label;    // option entry label, when chosen by label
};

// Finds a parameter by name as the parameter-name queries report it: exact match first, then
// ignoring case and treating '_' and ' ' alike. Fails with a message listing the names when
// there is no match or more than one.
bool FindParameter(const std::vector<ParamInfo>& params, const std::string& name, uint32_t* index,
                   std::string* error);

// Resolves "Name=Value" text. Options take an entry label (from the element-name queries; exact,
// then ignoring case) and send that entry's element value; ranged parameters take a number that
// must lie in [min, max]; booleans take 0/1/true/false/on/off; text and file parameters take the
// text as is.
bool ResolveSetting(const std::vector<ParamInfo>& params, const std::string& name,
                    const std::string& value, ParamSetting* setting, std::string* error);
// Splits "Name=Value" at the first '='.
bool SplitAssignment(const std::string& assignment, std::string* name, std::string* value);

class PluginInstance {
 public:
  explicit PluginInstance(PluginLibrary* library) : lib_(library) {}
  ~PluginInstance();  // deinstantiates a live instance (the context must then be current)
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  // Binds hostFbo for drawing and reading and sets the viewport (0, 0, width, height), then
  // calls FF_INSTANTIATE_GL with that viewport. With elapsedMs non-null the call is timed between
  // two glFinish calls (the library's LastCallCpuMs() then holds its CPU time).
  bool Instantiate(int width, int height, GLuint hostFbo, std::string* error, double* elapsedMs = nullptr);
  // FF_DEINSTANTIATE_GL (host framebuffer bound as for the other GL calls).
  FFResult Deinstantiate();
  bool Live() const { return id_ != nullptr; }
  FFInstanceID Id() const { return id_; }
  PluginLibrary* Library() const { return lib_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  FFResult Apply(const ParamSetting& setting);
  FFResult SetTime(double time) { return lib_->SetTime(id_, time); }
  FFResult SetBeatInfo(float bpm, float barPhase) { return lib_->SetBeatInfo(id_, bpm, barPhase); }
  FFResult SetHostInfo(const char* name, const char* version) { return lib_->SetHostInfo(id_, name, version); }
  // FF_RESIZE with the viewport (0, 0, width, height); later frames use that viewport.
  FFResult Resize(int width, int height);
  bool DisplayName(uint32_t index, std::string* name) { return lib_->GetParameterDisplayName(id_, index, name); }

  // Binds hostFbo (draw and read) and sets the instance's viewport, then calls
  // FF_PROCESS_OPENGL with the given inputs (null input = numInputTextures 0). With
  // elapsedMs non-null the call is timed between two glFinish calls.
  FFResult Process(const FFGLTextureStruct* input, GLuint hostFbo, double* elapsedMs = nullptr);
  FFResult ProcessInputs(FFGLTextureStruct** inputs, uint32_t count, GLuint hostFbo,
                         double* elapsedMs = nullptr);

 private:
  void BindHost(GLuint hostFbo) const;

  PluginLibrary* lib_;
  FFInstanceID id_ = nullptr;
  GLuint lastFbo_ = 0;
  int width_ = 0, height_ = 0;
};

}  // namespace fxhost
