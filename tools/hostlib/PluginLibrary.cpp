/*
 * Loads a plugin's shared library, resolves its plugMain entry and optional log-callback export,
 * and wraps the function codes in typed calls. Every call goes through Call, which brackets the
 * plugin call with the observer's BeforeCall and AfterCall. When requested for the next call only,
 * Call also measures wall and CPU time between two sync callbacks. Plugin log lines arrive through
 * HostLogger in a mutex-guarded queue that TakePluginLogMessages drains. The composite queries
 * combine many typed calls into PluginInfo and ParamInfo records and bound every string the plugin
 * returns.
 */
#include "tools/hostlib/PluginLibrary.h"

#include "tools/hostlib/FileSystem.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <deque>
#include <mutex>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif


namespace fxhost {

// ---- plugin log ---------------------------------------------------------------------------

namespace {

// These three globals are shared by every loaded library and guarded by g_logMutex, so logging,
// draining and echo changes can run on different threads.
std::mutex g_logMutex;
std::deque<std::string> g_logMessages;
bool g_logEcho = true;

// A null message is ignored. Trailing CR and LF are stripped, so "done\r\n" is stored as "done".
// At most 1000 messages are kept, and the oldest is dropped first.
void FF_CALL HostLogger(const char* message) {
  if (!message) return;
  std::string text(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_logEcho) std::fprintf(stderr, "plugin: %s\n", text.c_str());
  g_logMessages.push_back(std::move(text));
  if (g_logMessages.size() > 1000) g_logMessages.pop_front();
}

FFMixed Value(FFUInt32 v) { return FFMixedValue(v); }
FFMixed Pointer(const void* p) { return FFMixedPointer(p); }

// Copies a plugin string that is NUL-terminated or at most `limit` bytes long.
std::string BoundedString(const char* s, size_t limit) {
  // Reads at most limit bytes and never past a NUL: with limit 4 and an unterminated "abcdef" the
  // result is "abcd". A null pointer gives an empty string.
  if (!s) return std::string();
  size_t n = 0;
  while (n < limit && s[n] != '\0') ++n;
  return std::string(s, n);
}

// Bytes outside printable ASCII 32..126 become \xNN escapes, so a tab is written as "\x09"; the
// result can be up to four times n long.
std::string Printable(const char* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// Checks the path before loading, so a missing file or a directory gets its own message rather
// than the loader's text. The file is opened and closed only to test read access.
bool FileReadable(const std::string& path, std::string* error) {
  const PathKind kind = StatPath(path);
  if (kind == PathKind::Missing) {
    *error = "plugin library '" + path + "' does not exist";
    return false;
  }
  if (kind == PathKind::Directory) {
    *error = "plugin library '" + path + "' is a directory";
    return false;
  }
  std::FILE* f = OpenFile(path, "rb");
  if (!f) {
    *error = "plugin library '" + path + "' cannot be read";
    return false;
  }
  std::fclose(f);
  return true;
}

}  // namespace

// Returns the queued messages in arrival order and empties the queue, so each message is returned
// once.
std::vector<std::string> TakePluginLogMessages() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  std::vector<std::string> out(g_logMessages.begin(), g_logMessages.end());
  g_logMessages.clear();
  return out;
}

// Set under the lock so that HostLogger reads the flag consistently.
void SetPluginLogEcho(bool echoToStderr) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_logEcho = echoToStderr;
}

// ---- names ---------------------------------------------------------------------------------

const char* FunctionCodeName(FFUInt32 code) {
  // Codes not listed here map to "unknown code"; the guard uses these names to attribute findings
  // to calls.
  switch (code) {
    case FF_GET_INFO: return "FF_GET_INFO";
    case FF_INITIALISE: return "FF_INITIALISE";
    case FF_DEINITIALISE: return "FF_DEINITIALISE";
    case FF_GET_NUM_PARAMETERS: return "FF_GET_NUM_PARAMETERS";
    case FF_GET_PARAMETER_NAME: return "FF_GET_PARAMETER_NAME";
    case FF_GET_PARAMETER_DEFAULT: return "FF_GET_PARAMETER_DEFAULT";
    case FF_GET_PARAMETER_DISPLAY: return "FF_GET_PARAMETER_DISPLAY";
    case FF_SET_PARAMETER: return "FF_SET_PARAMETER";
    case FF_GET_PARAMETER: return "FF_GET_PARAMETER";
    case FF_GET_PLUGIN_CAPS: return "FF_GET_PLUGIN_CAPS";
    case FF_GET_EXTENDED_INFO: return "FF_GET_EXTENDED_INFO";
    case FF_GET_PARAMETER_TYPE: return "FF_GET_PARAMETER_TYPE";
    case FF_GET_INPUT_STATUS: return "FF_GET_INPUT_STATUS";
    case FF_PROCESS_OPENGL: return "FF_PROCESS_OPENGL";
    case FF_INSTANTIATE_GL: return "FF_INSTANTIATE_GL";
    case FF_DEINSTANTIATE_GL: return "FF_DEINSTANTIATE_GL";
    case FF_SET_TIME: return "FF_SET_TIME";
    case FF_CONNECT: return "FF_CONNECT";
    case FF_DISCONNECT: return "FF_DISCONNECT";
    case FF_RESIZE: return "FF_RESIZE";
    case FF_GET_NUM_PARAMETER_ELEMENTS: return "FF_GET_NUM_PARAMETER_ELEMENTS";
    case FF_GET_PARAMETER_USAGE: return "FF_GET_PARAMETER_USAGE";
    case FF_GET_PLUGIN_SHORT_NAME: return "FF_GET_PLUGIN_SHORT_NAME";
    case FF_INITIALISE_V2: return "FF_INITIALISE_V2";
    case FF_GET_PARAMETER_ELEMENT_NAME: return "FF_GET_PARAMETER_ELEMENT_NAME";
    case FF_GET_PARAMETER_ELEMENT_VALUE: return "FF_GET_PARAMETER_ELEMENT_VALUE";
    case FF_SET_PARAMETER_ELEMENT_VALUE: return "FF_SET_PARAMETER_ELEMENT_VALUE";
    case FF_SET_BEATINFO: return "FF_SET_BEATINFO";
    case FF_SET_HOSTINFO: return "FF_SET_HOSTINFO";
    case FF_SET_SAMPLERATE: return "FF_SET_SAMPLERATE";
    case FF_GET_RANGE: return "FF_GET_RANGE";
    case FF_GET_THUMBNAIL: return "FF_GET_THUMBNAIL";
    case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS: return "FF_GET_NUM_FILE_PARAMETER_EXTENSIONS";
    case FF_GET_FILE_PARAMETER_EXTENSION: return "FF_GET_FILE_PARAMETER_EXTENSION";
    case FF_GET_PRAMETER_VISIBILITY: return "FF_GET_PRAMETER_VISIBILITY";
    case FF_GET_PARAMETER_EVENTS: return "FF_GET_PARAMETER_EVENTS";
    case FF_GET_NUM_ELEMENT_SEPARATORS: return "FF_GET_NUM_ELEMENT_SEPARATORS";
    case FF_GET_SEPARATOR_ELEMENT_INDEX: return "FF_GET_SEPARATOR_ELEMENT_INDEX";
    case FF_ENABLE_PLUGIN_CAP: return "FF_ENABLE_PLUGIN_CAP";
    case FF_GET_PARAM_GROUP: return "FF_GET_PARAM_GROUP";
    case FF_GET_PARAM_DISPLAY_NAME: return "FF_GET_PARAM_DISPLAY_NAME";
    default: return "unknown code";
  }
}

const char* ParamTypeName(uint32_t type) {
  switch (type) {
    case FF_TYPE_BOOLEAN: return "boolean";
    case FF_TYPE_EVENT: return "event";
    case FF_TYPE_RED: return "red";
    case FF_TYPE_GREEN: return "green";
    case FF_TYPE_BLUE: return "blue";
    case FF_TYPE_XPOS: return "xpos";
    case FF_TYPE_YPOS: return "ypos";
    case FF_TYPE_STANDARD: return "standard";
    case FF_TYPE_OPTION: return "option";
    case FF_TYPE_BUFFER: return "buffer";
    case FF_TYPE_INTEGER: return "integer";
    case FF_TYPE_FILE: return "file";
    case FF_TYPE_TEXT: return "text";
    case FF_TYPE_HUE: return "hue";
    case FF_TYPE_SATURATION: return "saturation";
    case FF_TYPE_BRIGHTNESS: return "brightness";
    case FF_TYPE_ALPHA: return "alpha";
    case FF_FAIL: return "(failed)";
    default: return "unknown";
  }
}

const char* PluginTypeName(uint32_t type) {
  switch (type) {
    case FF_EFFECT: return "effect";
    case FF_SOURCE: return "source";
    case FF_MIXER: return "mixer";
    default: return "unknown";
  }
}

// ---- loading -------------------------------------------------------------------------------

PluginLibrary::~PluginLibrary() { Unload(); }

// error may be null; a local string then absorbs the messages so every branch can write *error.
// Any loaded library is unloaded first, so a failed Load leaves the object empty.
bool PluginLibrary::Load(const std::string& path, std::string* error) {
  std::string localError;
  if (!error) error = &localError;
  Unload();
  if (path.empty()) {
    *error = "no plugin library given";
    return false;
  }
  if (!FileReadable(path, error)) return false;
#ifdef _WIN32
  HMODULE module = LoadLibraryW(Utf8ToWide(path).c_str());
  if (!module) {
    const DWORD code = GetLastError();
    std::string why = "Windows error " + std::to_string(code);
    if (code == 193) why += " (not a 64-bit DLL)";
    if (code == 126) why += " (the DLL or one of its dependencies is missing)";
    *error = "cannot load plugin library '" + path + "': " + why;
    return false;
  }
  void* mainSym = reinterpret_cast<void*>(GetProcAddress(module, "plugMain"));
  void* logSym = reinterpret_cast<void*>(GetProcAddress(module, "SetLogCallback"));
  handle_ = module;
#else
  // A bare file name would make dlopen search the library path; load exactly this file.
  const std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
  // Clears any stale dlerror text, so the message read after a failed dlopen belongs to this call.
  dlerror();
  // RTLD_NOW resolves all symbols at once, so unresolved dependencies fail here rather than in a
  // later plugin call; RTLD_LOCAL keeps the plugin's symbols from being used to resolve libraries
  // loaded later.
  void* h = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    *error = "cannot load plugin library '" + path + "': " + (why ? why : "unknown reason");
    return false;
  }
  void* mainSym = dlsym(h, "plugMain");
  void* logSym = dlsym(h, "SetLogCallback");
  handle_ = h;
#endif
  // Set before the plugMain check; the Unload on failure clears it again.
  path_ = path;
  if (!mainSym) {
    *error = "'" + path + "' is not an FFGL plugin: it exports no plugMain";
    Unload();
    return false;
  }
  main_ = reinterpret_cast<FF_Main_FuncPtr>(mainSym);
  // The log export is optional; when it is absent setLogCallback_ is null and SetLogCallback does
  // nothing.
  setLogCallback_ = reinterpret_cast<void(FF_CALL*)(PFNLog)>(logSym);
  SetLogCallback(&HostLogger);
  return true;
}

void PluginLibrary::Unload() {
  if (!handle_) return;
  // The callback is reset while the library is still mapped, because the plugin's code cannot be
  // called after FreeLibrary or dlclose.
  SetLogCallback(nullptr);
#ifdef _WIN32
  FreeLibrary(static_cast<HMODULE>(handle_));
#elif !FX_KEEP_PLUGINS_MAPPED
  dlclose(handle_);
#endif
  handle_ = nullptr;
  main_ = nullptr;
  setLogCallback_ = nullptr;
  path_.clear();
}

void PluginLibrary::SetLogCallback(PFNLog logger) {
  if (setLogCallback_) setLogCallback_(logger);
}

// ---- raw calls -----------------------------------------------------------------------------

FFMixed PluginLibrary::Call(FFUInt32 code, FFMixed input, FFInstanceID instance) {
  // With no library loaded, every call returns FF_FAIL and the observer is not told.
  if (!main_) return Value(FF_FAIL);
  if (observer_) observer_->BeforeCall(code, instance);
  FFMixed result;
  // One-shot: the flag is cleared before the call, so only this call is timed. The sync callback
  // runs on both sides, so work the host queued earlier is excluded and the plugin's queued work
  // is included. The observer hooks run outside the measured span.
  if (timeNext_) {
    timeNext_ = false;
    if (timeSync_) timeSync_();
    const std::clock_t c0 = std::clock();
    const auto t0 = std::chrono::steady_clock::now();
    result = main_(code, input, instance);
    if (timeSync_) timeSync_();
    const auto t1 = std::chrono::steady_clock::now();
    const std::clock_t c1 = std::clock();
    lastCallMs_ = std::chrono::duration<double, std::milli>(t1 - t0).count();
    // Clock ticks are scaled to milliseconds: 5000 ticks with CLOCKS_PER_SEC at 1000000 give 5 ms.
    lastCallCpuMs_ = 1000.0 * static_cast<double>(c1 - c0) / CLOCKS_PER_SEC;
  } else {
    result = main_(code, input, instance);
  }
  if (observer_) observer_->AfterCall(code, instance, result);
  return result;
}

FFMixed PluginLibrary::CallValue(FFUInt32 code, FFUInt32 value, FFInstanceID instance) {
  return Call(code, Value(value), instance);
}

FFMixed PluginLibrary::CallPointer(FFUInt32 code, const void* pointer, FFInstanceID instance) {
  return Call(code, Pointer(pointer), instance);
}

// FFMixed holds either a pointer or a number, so a result counts as failed when it reads as a null
// pointer or when its numeric reading equals FF_FAIL.
bool PluginLibrary::IsFailPointer(FFMixed result) {
  return result.PointerValue == nullptr || result.UIntValue == FF_FAIL;
}

// ---- typed calls ---------------------------------------------------------------------------

FFResult PluginLibrary::Initialise() { return CallValue(FF_INITIALISE_V2, 0).UIntValue; }
FFResult PluginLibrary::Deinitialise() { return CallValue(FF_DEINITIALISE, 0).UIntValue; }

const PluginInfoStruct* PluginLibrary::GetInfo() {
  const FFMixed r = CallValue(FF_GET_INFO, 0);
  return IsFailPointer(r) ? nullptr : static_cast<const PluginInfoStruct*>(r.PointerValue);
}

const PluginExtendedInfoStruct* PluginLibrary::GetExtendedInfo() {
  const FFMixed r = CallValue(FF_GET_EXTENDED_INFO, 0);
  return IsFailPointer(r) ? nullptr : static_cast<const PluginExtendedInfoStruct*>(r.PointerValue);
}

FFUInt32 PluginLibrary::GetCaps(FFUInt32 cap) { return CallValue(FF_GET_PLUGIN_CAPS, cap).UIntValue; }

FFUInt32 PluginLibrary::GetNumParameters() { return CallValue(FF_GET_NUM_PARAMETERS, 0).UIntValue; }

const char* PluginLibrary::GetParameterName(FFUInt32 index) {
  const FFMixed r = CallValue(FF_GET_PARAMETER_NAME, index);
  return IsFailPointer(r) ? nullptr : static_cast<const char*>(r.PointerValue);
}

FFUInt32 PluginLibrary::GetParameterType(FFUInt32 index) {
  return CallValue(FF_GET_PARAMETER_TYPE, index).UIntValue;
}

FFMixed PluginLibrary::GetParameterDefault(FFUInt32 index) {
  return CallValue(FF_GET_PARAMETER_DEFAULT, index);
}

// Both bounds are preset to 0 and 1 before the call. On failure the function returns false and
// leaves min and max unwritten.
bool PluginLibrary::GetRange(FFUInt32 index, float* min, float* max) {
  GetRangeStruct r{};
  r.parameterNumber = index;
  r.range.min = 0.0f;
  r.range.max = 1.0f;
  if (CallPointer(FF_GET_RANGE, &r).UIntValue != FF_SUCCESS) return false;
  if (min) *min = r.range.min;
  if (max) *max = r.range.max;
  return true;
}

FFUInt32 PluginLibrary::GetNumParameterElements(FFUInt32 index, FFInstanceID instance) {
  return CallValue(FF_GET_NUM_PARAMETER_ELEMENTS, index, instance).UIntValue;
}

const char* PluginLibrary::GetParameterElementName(FFUInt32 index, FFUInt32 element,
                                                   FFInstanceID instance) {
  GetParameterElementNameStruct s{index, element};
  const FFMixed r = CallPointer(FF_GET_PARAMETER_ELEMENT_NAME, &s, instance);
  return IsFailPointer(r) ? nullptr : static_cast<const char*>(r.PointerValue);
}

bool PluginLibrary::GetParameterElementValue(FFUInt32 index, FFUInt32 element, float* value,
                                             FFInstanceID instance) {
  GetParameterElementValueStruct s{index, element};
  // The element value comes back as float bits in the result, so a float whose bits equal FF_FAIL
  // is read as a failure.
  const FFUInt32 bits = CallPointer(FF_GET_PARAMETER_ELEMENT_VALUE, &s, instance).UIntValue;
  if (bits == FF_FAIL) return false;
  if (value) *value = FFBitsFloat(bits);
  return true;
}

FFInstanceID PluginLibrary::Instantiate(const FFGLViewportStruct& viewport) {
  const FFMixed r = CallPointer(FF_INSTANTIATE_GL, &viewport);
  return IsFailPointer(r) ? nullptr : r.PointerValue;
}

FFResult PluginLibrary::Deinstantiate(FFInstanceID instance) {
  return CallValue(FF_DEINSTANTIATE_GL, 0, instance).UIntValue;
}

FFResult PluginLibrary::ProcessOpenGL(FFInstanceID instance, const ProcessOpenGLStruct* frame) {
  return CallPointer(FF_PROCESS_OPENGL, frame, instance).UIntValue;
}

FFResult PluginLibrary::SetParameter(FFInstanceID instance, FFUInt32 index, float value) {
  SetParameterStruct s{};
  s.ParameterNumber = index;
  // The float travels as its bit pattern in the numeric field of FFMixed.
  s.NewParameterValue = Value(FFFloatBits(value));
  return CallPointer(FF_SET_PARAMETER, &s, instance).UIntValue;
}

FFResult PluginLibrary::SetParameterText(FFInstanceID instance, FFUInt32 index, const char* text) {
  SetParameterStruct s{};
  s.ParameterNumber = index;
  // Text parameters use the same struct with the pointer field; the text must stay valid through
  // the call.
  s.NewParameterValue = Pointer(text);
  return CallPointer(FF_SET_PARAMETER, &s, instance).UIntValue;
}

FFMixed PluginLibrary::GetParameter(FFInstanceID instance, FFUInt32 index) {
  return CallValue(FF_GET_PARAMETER, index, instance);
}

const char* PluginLibrary::GetParameterDisplay(FFInstanceID instance, FFUInt32 index) {
  const FFMixed r = CallValue(FF_GET_PARAMETER_DISPLAY, index, instance);
  return IsFailPointer(r) ? nullptr : static_cast<const char*>(r.PointerValue);
}

bool PluginLibrary::GetParameterDisplayName(FFInstanceID instance, FFUInt32 index, std::string* name) {
  char buffer[257] = {};  // maxToWrite + 1, zeroed: the plugin writes no terminator
  GetStringStruct s{};
  s.parameterNumber = index;
  s.stringBuffer.address = buffer;
  s.stringBuffer.maxToWrite = sizeof buffer - 1;
  // On failure, name is left untouched.
  if (CallPointer(FF_GET_PARAM_DISPLAY_NAME, &s, instance).UIntValue != FF_SUCCESS) return false;
  // Forces the last byte to NUL, so the string is still terminated after a plugin writes all 256
  // bytes.
  buffer[sizeof buffer - 1] = '\0';
  if (name) *name = buffer;
  return true;
}

FFResult PluginLibrary::SetTime(FFInstanceID instance, double time) {
  // The time is passed as the address of this local double, so it is valid only during the call.
  return CallPointer(FF_SET_TIME, &time, instance).UIntValue;
}

FFResult PluginLibrary::SetBeatInfo(FFInstanceID instance, float bpm, float barPhase) {
  SetBeatinfoStruct s{bpm, barPhase};
  return CallPointer(FF_SET_BEATINFO, &s, instance).UIntValue;
}

FFResult PluginLibrary::SetHostInfo(FFInstanceID instance, const char* name, const char* version) {
  SetHostinfoStruct s{name, version};
  return CallPointer(FF_SET_HOSTINFO, &s, instance).UIntValue;
}

FFResult PluginLibrary::SetSampleRate(FFInstanceID instance, FFUInt32 rate) {
  return CallValue(FF_SET_SAMPLERATE, rate, instance).UIntValue;
}

FFResult PluginLibrary::Resize(FFInstanceID instance, const FFGLViewportStruct& viewport) {
  return CallPointer(FF_RESIZE, &viewport, instance).UIntValue;
}

// ---- composite queries ---------------------------------------------------------------------

bool PluginLibrary::QueryInfo(PluginInfo* info, std::string* error) {
  // PluginUniqueID and PluginName are fixed-size fields that may lack a terminator, so they are
  // read up to 4 and 16 bytes and made printable.
  const PluginInfoStruct* pi = GetInfo();
  if (!pi) {
    if (error) *error = "FF_GET_INFO returned no plugin information";
    return false;
  }
  PluginInfo out;
  out.apiMajor = pi->APIMajorVersion;
  out.apiMinor = pi->APIMinorVersion;
  size_t idLen = 0;
  while (idLen < 4 && pi->PluginUniqueID[idLen] != '\0') ++idLen;
  out.id = Printable(pi->PluginUniqueID, idLen);
  size_t nameLen = 0;
  while (nameLen < 16 && pi->PluginName[nameLen] != '\0') ++nameLen;
  out.name = Printable(pi->PluginName, nameLen);
  out.type = pi->PluginType;
  // Extended info is optional; its description and about texts are each bounded at 4096 bytes.
  if (const PluginExtendedInfoStruct* ext = GetExtendedInfo()) {
    out.hasExtendedInfo = true;
    out.versionMajor = ext->PluginMajorVersion;
    out.versionMinor = ext->PluginMinorVersion;
    out.description = BoundedString(ext->Description, 4096);
    out.about = BoundedString(ext->About, 4096);
  }
  // The caps answers are stored as returned, FF_FAIL included.
  out.minInputs = GetCaps(FF_CAP_MINIMUM_INPUT_FRAMES);
  out.maxInputs = GetCaps(FF_CAP_MAXIMUM_INPUT_FRAMES);
  if (info) *info = out;
  return true;
}

bool PluginLibrary::QueryParameters(std::vector<ParamInfo>* params, std::string* error) {
  const FFUInt32 count = GetNumParameters();
  // FF_FAIL is tested before the bound, so a failed query is reported as a failure rather than as
  // an implausible count. Counts above 10000 are rejected before any memory is reserved.
  if (count == FF_FAIL) {
    if (error) *error = "FF_GET_NUM_PARAMETERS failed";
    return false;
  }
  if (count > 10000) {
    if (error) *error = "FF_GET_NUM_PARAMETERS answered an implausible count " + std::to_string(count);
    return false;
  }
  std::vector<ParamInfo> out;
  out.reserve(count);
  for (FFUInt32 i = 0; i < count; ++i) {
    ParamInfo p;
    p.index = i;
    // 2.x names are NUL-terminated; 1.x hosts read at most 16 bytes. Allow long names but stop
    // at a sane bound in case a plugin forgets the terminator.
    p.name = BoundedString(GetParameterName(i), 256);
    p.type = GetParameterType(i);
    p.isText = p.type == FF_TYPE_TEXT || p.type == FF_TYPE_FILE;
    // The default comes in one FFMixed: text and file parameters read it as a string pointer, and
    // all other types read it as float bits.
    const FFMixed def = GetParameterDefault(i);
    if (p.isText) {
      p.defaultText = IsFailPointer(def) ? std::string() : BoundedString(static_cast<const char*>(def.PointerValue), 4096);
    } else {
      p.defaultValue = FFBitsFloat(def.UIntValue);
    }
    // If the range query fails, min and max keep ParamInfo's own initial values and hasRange is
    // false; ResolveSetting then uses the range 0..1.
    p.hasRange = GetRange(i, &p.min, &p.max);
    if (p.type == FF_TYPE_OPTION) {
      // Option entries are queried without an instance. An element count that fails or reaches
      // 10000 leaves the entry list empty. An entry whose value query fails is still kept, with
      // valueValid false.
      const FFUInt32 n = GetNumParameterElements(i);
      if (n != FF_FAIL && n < 10000) {
        for (FFUInt32 e = 0; e < n; ++e) {
          ParamElement el;
          el.name = BoundedString(GetParameterElementName(i, e), 256);
          el.valueValid = GetParameterElementValue(i, e, &el.value);
          p.elements.push_back(el);
        }
      }
    }
    out.push_back(std::move(p));
  }
  // params may be null; the queries still run and still reach any observer, but nothing is stored.
  if (params) *params = std::move(out);
  return true;
}

}  // namespace fxhost
