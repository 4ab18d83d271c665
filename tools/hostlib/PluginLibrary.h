// An FFGL plugin library loaded by path, and typed wrappers around its plugMain for every
// function code the host uses. Nothing here needs a GL context except the calls the fact sheet
// marks as GL calls (instantiate, process, deinstantiate); a CallObserver sees every call, which
// is how the host checks the GL state and the GL errors after each one (PluginCallGuard.h).
#pragma once

#include "host/FFGL.h"

#include <cstdint>
#include <string>
#include <vector>

// Under the address sanitizer the hosts keep a plugin mapped after unloading it: the plugin's
// process-wide state (made on first use, kept until the process ends) then stays visible to the
// leak checker, and the stacks it prints keep their symbols.
#if defined(__SANITIZE_ADDRESS__)
#define FX_KEEP_PLUGINS_MAPPED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FX_KEEP_PLUGINS_MAPPED 1
#endif
#endif
#ifndef FX_KEEP_PLUGINS_MAPPED
#define FX_KEEP_PLUGINS_MAPPED 0
#endif

namespace fxhost {

// Everything FF_GET_INFO, FF_GET_EXTENDED_INFO and the input caps tell about a plugin.
struct PluginInfo {
  uint32_t apiMajor = 0, apiMinor = 0;
  std::string id;    // 4 characters, non-printable bytes shown as \xNN
  std::string name;  // up to 16 characters
  uint32_t type = 0;
  bool hasExtendedInfo = false;
  uint32_t versionMajor = 0, versionMinor = 0;
  std::string description, about;
  uint32_t minInputs = 0, maxInputs = 0;
};

struct ParamElement {
  std::string name;
  float value = 0.0f;
  bool valueValid = false;  // FF_GET_PARAMETER_ELEMENT_VALUE answered a number
};

// One row of the parameter table, as the global queries answer it.
struct ParamInfo {
  uint32_t index = 0;
  std::string name;
  uint32_t type = FF_FAIL;
  bool isText = false;  // FF_TYPE_TEXT / FF_TYPE_FILE: values are char*
  float defaultValue = 0.0f;
  std::string defaultText;
  bool hasRange = false;  // FF_GET_RANGE succeeded
  float min = 0.0f, max = 1.0f;
  std::vector<ParamElement> elements;  // FF_TYPE_OPTION only
};

const char* FunctionCodeName(FFUInt32 code);
const char* ParamTypeName(uint32_t type);
const char* PluginTypeName(uint32_t type);

// Sees every plugMain call; the host uses it to check GL state and errors around each call.
class CallObserver {
 public:
  virtual ~CallObserver() = default;
  virtual void BeforeCall(FFUInt32 code, FFInstanceID instance) = 0;
  virtual void AfterCall(FFUInt32 code, FFInstanceID instance, FFMixed result) = 0;
};

// Messages a plugin sent through the host's log callback (SetLogCallback). The default logger
// prints them to stderr as "plugin: <message>" and keeps the last ones here.
std::vector<std::string> TakePluginLogMessages();
void SetPluginLogEcho(bool echoToStderr);

class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // Loads the library and resolves plugMain (required) and SetLogCallback (optional); when the
  // latter exists, registers the host logger right away, before any plugMain call, as careful hosts do.
  // Does not call plugMain: Initialise() is the first call.
  bool Load(const std::string& path, std::string* error);
  // Unregisters the logger (SetLogCallback(null)) and unloads. Does not deinitialise.
  void Unload();
  bool Loaded() const { return handle_ != nullptr; }
  const std::string& Path() const { return path_; }
  bool HasLogCallback() const { return setLogCallback_ != nullptr; }
  // Calls the plugin's SetLogCallback (no-op if it has none).
  void SetLogCallback(PFNLog logger);

  void SetObserver(CallObserver* observer) { observer_ = observer; }
  // Times the next call of plugMain alone (not the observer's checks): `sync` (e.g. a
  // glFinish wrapper) runs right before and right after it. Read the result with LastCallMs(),
  // and the process CPU time it took (all threads, the driver's included; std::clock, which is
  // wall time on Windows) with LastCallCpuMs().
  void TimeNextCall(void (*sync)()) { timeSync_ = sync; timeNext_ = true; }
  double LastCallMs() const { return lastCallMs_; }
  double LastCallCpuMs() const { return lastCallCpuMs_; }
  CallObserver* Observer() const { return observer_; }

  // Raw call, seen by the observer. Value inputs are written into UIntValue with the upper half
  // zeroed.
  FFMixed Call(FFUInt32 code, FFMixed input, FFInstanceID instance);
  FFMixed CallValue(FFUInt32 code, FFUInt32 value, FFInstanceID instance = nullptr);
  FFMixed CallPointer(FFUInt32 code, const void* pointer, FFInstanceID instance = nullptr);

  // "Failed" pointer results: null, or 0xFFFFFFFF in the low 32 bits (§1.1 rule 5).
  static bool IsFailPointer(FFMixed result);

  // --- global calls ---
  FFResult Initialise();    // code 34
  FFResult Deinitialise();  // code 2
  const PluginInfoStruct* GetInfo();
  const PluginExtendedInfoStruct* GetExtendedInfo();
  FFUInt32 GetCaps(FFUInt32 cap);
  FFUInt32 GetNumParameters();  // FF_FAIL on failure
  const char* GetParameterName(FFUInt32 index);
  FFUInt32 GetParameterType(FFUInt32 index);
  FFMixed GetParameterDefault(FFUInt32 index);
  bool GetRange(FFUInt32 index, float* min, float* max);
  FFUInt32 GetNumParameterElements(FFUInt32 index, FFInstanceID instance = nullptr);
  const char* GetParameterElementName(FFUInt32 index, FFUInt32 element, FFInstanceID instance = nullptr);
  bool GetParameterElementValue(FFUInt32 index, FFUInt32 element, float* value,
                                FFInstanceID instance = nullptr);

  // --- GL instance calls (a context must be current) ---
  // Returns null on failure (null or 0xFFFFFFFF result).
  FFInstanceID Instantiate(const FFGLViewportStruct& viewport);
  FFResult Deinstantiate(FFInstanceID instance);
  FFResult ProcessOpenGL(FFInstanceID instance, const ProcessOpenGLStruct* frame);

  // --- per-instance calls (no GL needed) ---
  FFResult SetParameter(FFInstanceID instance, FFUInt32 index, float value);
  FFResult SetParameterText(FFInstanceID instance, FFUInt32 index, const char* text);
  FFMixed GetParameter(FFInstanceID instance, FFUInt32 index);
  const char* GetParameterDisplay(FFInstanceID instance, FFUInt32 index);  // null on failure
  // Code 51. The buffer is zeroed first (the plugin writes no terminator). False on failure.
  bool GetParameterDisplayName(FFInstanceID instance, FFUInt32 index, std::string* name);
  FFResult SetTime(FFInstanceID instance, double time);
  FFResult SetBeatInfo(FFInstanceID instance, float bpm, float barPhase);
  FFResult SetHostInfo(FFInstanceID instance, const char* name, const char* version);
  FFResult SetSampleRate(FFInstanceID instance, FFUInt32 rate);
  FFResult Resize(FFInstanceID instance, const FFGLViewportStruct& viewport);

  // --- composite queries ---
  // Info, extended info and input caps. False if FF_GET_INFO gives null.
  bool QueryInfo(PluginInfo* info, std::string* error);
  // The full parameter table through the global queries. False if the count query fails.
  bool QueryParameters(std::vector<ParamInfo>* params, std::string* error);

 private:
  void* handle_ = nullptr;
  FF_Main_FuncPtr main_ = nullptr;
  void(FF_CALL* setLogCallback_)(PFNLog) = nullptr;
  CallObserver* observer_ = nullptr;
  std::string path_;
  bool timeNext_ = false;
  void (*timeSync_)() = nullptr;
  double lastCallMs_ = 0.0;
  double lastCallCpuMs_ = 0.0;
};

}  // namespace fxhost
