/*
 * Implements the entry-point dispatcher and the record that registers the library's one plugin. A
 * static CFFGLPluginInfo stores itself in g_registered when it is constructed. Dispatch answers
 * each function code in one of three ways: from that record, from a query instance made on first
 * need, or, for per-instance codes, from an instance found in the live list. Instances are created
 * by FF_INSTANTIATE_GL, which seeds parameter defaults from the query instance and initialises GL,
 * and are destroyed by FF_DEINSTANTIATE_GL. The registry's mutex guards the query instance and the
 * live list.
 */
#include "host/PluginInfo.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "host/FFGLPlugin.h"

namespace {
// Set by each CFFGLPluginInfo constructor, so the last one built is the one Registered returns; it
// is null until then.
const CFFGLPluginInfo* g_registered = nullptr;

// Zeroes the whole field, then copies src until its terminator or until width bytes, whichever
// comes first; a null src leaves all zeros. For width 16 and "Blur", four bytes are copied and
// twelve stay zero.
void CopyField(char* dst, size_t width, const char* src) {
  std::memset(dst, 0, width);
  if (!src) return;
  for (size_t i = 0; i < width && src[i] != '\0'; ++i) dst[i] = src[i];
}
}  // namespace

CFFGLPluginInfo::CFFGLPluginInfo(FPCreateInstance factory, const char* uniqueID, const char* name,
                                 unsigned apiMajor, unsigned apiMinor, unsigned pluginMajor,
                                 unsigned pluginMinor, unsigned pluginType, const char* description,
                                 const char* about, const ffgl::ThumbnailPicture* thumbnail)
    : description_(description ? description : ""),
      about_(about ? about : ""),
      factory_(factory),
      thumbnail_(thumbnail) {
  // Zeroing both records first leaves every field not set below at zero.
  std::memset(&info_, 0, sizeof info_);
  info_.APIMajorVersion = apiMajor;
  info_.APIMinorVersion = apiMinor;
  CopyField(info_.PluginUniqueID, sizeof info_.PluginUniqueID, uniqueID);
  CopyField(info_.PluginName, sizeof info_.PluginName, name);
  info_.PluginType = pluginType;
  std::memset(&extended_, 0, sizeof extended_);
  extended_.PluginMajorVersion = pluginMajor;
  extended_.PluginMinorVersion = pluginMinor;
  // The extended record points into the owned strings, so these pointers remain usable while this
  // object lives and its strings are unchanged.
  extended_.Description = description_.c_str();
  extended_.About = about_.c_str();
  extended_.FreeFrameExtendedDataSize = 0;
  extended_.FreeFrameExtendedDataBlock = nullptr;
  // Registers this object; a later one replaces it.
  g_registered = this;
}

FFResult CFFGLPluginInfo::CreateInstance(CFFGLPlugin** instance) const {
  // Fails without touching *instance when there is no out pointer or no factory; otherwise clears
  // it first, so a factory that fails without writing leaves null.
  if (!instance || !factory_) return FF_FAIL;
  *instance = nullptr;
  return factory_(instance);
}

const CFFGLPluginInfo* CFFGLPluginInfo::Registered() { return g_registered; }

namespace ffgl {
namespace {

// Process-wide bookkeeping of the entry points: the query instance and the live instances.
struct Registry {
  // Guards both fields below; each helper holds it only for its own lookup or change.
  std::mutex mutex;
  // Owned instance that answers queries needing no host instance; made by Query and dropped by
  // FF_DEINITIALISE.
  std::unique_ptr<CFFGLPlugin> query;
  // Instances handed to the host and not owned here; each pointer is also that instance's ID.
  std::vector<CFFGLPlugin*> live;
};

Registry& Reg() {
  // Function-local static, built on the first call.
  static Registry r;
  return r;
}

FFMixed Value(FFUInt32 v) { return FFMixedValue(v); }
FFMixed Pointer(const void* p) { return FFMixedPointer(p); }

FFMixed FailPointer() {
  FFMixed m;
  // Pointer-returning codes report failure as FF_FAIL cast into the pointer field, not as null.
  m.PointerValue = reinterpret_cast<void*>(static_cast<uintptr_t>(FF_FAIL));
  return m;
}

// Floats cross the interface as their bit pattern in the integer field.
FFMixed FloatBits(float f) { return Value(FFFloatBits(f)); }

// The query instance, made on first need. Null when the plugin cannot make one.
CFFGLPlugin* Query() {
  Registry& r = Reg();
  // The lock is held across creation, so concurrent first calls make only one query instance; a
  // failed creation leaves it null and the next call tries again.
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!r.query) {
    const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
    CFFGLPlugin* p = nullptr;
    if (!info || info->CreateInstance(&p) != FF_SUCCESS || !p) return nullptr;
    r.query.reset(p);
  }
  return r.query.get();
}

CFFGLPlugin* Live(FFInstanceID id) {
  if (!id) return nullptr;
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  // An ID counts only if it is in the live list, so an unknown ID yields null instead of being
  // cast and used.
  auto it = std::find(r.live.begin(), r.live.end(), static_cast<CFFGLPlugin*>(id));
  return it == r.live.end() ? nullptr : *it;
}

// G/I calls answer from the instance when one is given, else from the query instance.
const CFFGLPlugin* Answering(FFInstanceID id) {
  // A non-zero ID that is not live gives null, with no fallback to the query instance.
  if (id) return Live(id);
  return Query();
}

bool GLEntryPointsLoaded() {
  // Runs glewInit at most once per process; its result, failure included, is reused by every later
  // call.
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    glewExperimental = GL_TRUE;
    const GLenum r = glewInit();
    // GLEW built for GLX reports "no GLX display" (4) under EGL after it has loaded the core
    // entry points; that is success when they are really there.
    ok = r == GLEW_OK || (r == 4 && glCreateShader != nullptr && glGenFramebuffers != nullptr &&
                          glProgramUniform1f != nullptr);
    // Drains any error flags left by the initialisation, so the plugin's later glGetError checks
    // start clear.
    while (ok && glGetError() != GL_NO_ERROR) {
    }
  });
  return ok;
}

FFMixed Instantiate(const FFGLViewportStruct* viewport) {
  if (!viewport) return FailPointer();
  const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
  // The query instance is required because it supplies each parameter's default.
  CFFGLPlugin* query = Query();
  if (!info || !query) return FailPointer();
  CFFGLPlugin* p = nullptr;
  if (info->CreateInstance(&p) != FF_SUCCESS || !p) return FailPointer();
  // Owns the new instance until it is registered, so every failure return below deletes it.
  std::unique_ptr<CFFGLPlugin> instance(p);
  for (unsigned i = 0; i < query->GetNumParams(); ++i) {
    // Each parameter starts at the default that the query instance reports for the same index.
    if (!instance->SetFloatParameter(i, query->GetParamAt(i)->GetDefault())) return FailPointer();
  }
  // Entry points must be loaded before InitGL issues any GL call.
  if (!GLEntryPointsLoaded()) return FailPointer();
  if (instance->InitGL(viewport) != FF_SUCCESS) return FailPointer();
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Registered only after InitGL succeeds, so the live list holds only initialised instances.
  r.live.push_back(instance.get());
  return Pointer(instance.release());
}

FFResult Deinstantiate(FFInstanceID id) {
  CFFGLPlugin* p = Live(id);
  if (!p) return FF_FAIL;
  {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Removed under the lock, then torn down outside it; from here on, lookups of this ID fail.
    r.live.erase(std::find(r.live.begin(), r.live.end(), p));
  }
  p->DeInitGL();
  delete p;
  return FF_SUCCESS;
}

// A short text of the current value, for hosts that show one.
const char* DisplayText(const ffglqs::Param& p) {
  // Per-thread buffer: the returned text stays valid until the next call on the same thread and
  // holds at most 15 characters.
  static thread_local char buffer[16];
  if (p.GetType() == FF_TYPE_OPTION) {
    const char* name = p.GetElementName(static_cast<unsigned>(p.GetValue()));
    std::snprintf(buffer, sizeof buffer, "%s", name ? name : "");
  } else {
    // Non-option values print with three decimals, e.g. 0.5 gives "0.500".
    std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(p.GetValue()));
  }
  return buffer;
}

FFMixed DispatchUnguarded(FFUInt32 code, FFMixed in, FFInstanceID id) {
  // Read for every code, but it has meaning only for codes whose input is an index.
  const FFUInt32 index = in.UIntValue;
  switch (code) {
    case FF_GET_INFO: {
      const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
      return Pointer(info ? info->GetPluginInfo() : nullptr);
    }
    case FF_INITIALISE_V2:
      // Succeeds only if a query instance can be made.
      return Value(Query() ? FF_SUCCESS : FF_FAIL);
    case FF_DEINITIALISE: {
      Registry& r = Reg();
      std::lock_guard<std::mutex> lock(r.mutex);
      // Drops only the query instance; live instances are left alone.
      r.query.reset();
      return Value(FF_SUCCESS);
    }
    case FF_GET_EXTENDED_INFO: {
      const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
      return Pointer(info ? info->GetPluginExtendedInfo() : nullptr);
    }
    case FF_GET_PLUGIN_CAPS: {
      const CFFGLPlugin* q = Query();
      switch (index) {
        case FF_CAP_SET_TIME:
          return Value(FF_TRUE);
        case FF_CAP_MINIMUM_INPUT_FRAMES:
          // Input counts come from the query instance, or 0 when there is none.
          return Value(q ? q->GetMinInputs() : 0);
        case FF_CAP_MAXIMUM_INPUT_FRAMES:
          return Value(q ? q->GetMaxInputs() : 0);
        default:
          return Value(FF_FALSE);
      }
    }
    case FF_GET_NUM_PARAMETERS: {
      const CFFGLPlugin* q = Query();
      // Without a query instance, the count reported is FF_FAIL's value.
      return Value(q ? q->GetNumParams() : FF_FAIL);
    }
    case FF_GET_PARAMETER_NAME: {
      const CFFGLPlugin* q = Query();
      const ffglqs::Param* p = q ? q->GetParamAt(index) : nullptr;
      return Pointer(p ? p->GetName().c_str() : nullptr);
    }
    case FF_GET_PARAMETER_DEFAULT: {
      const CFFGLPlugin* q = Query();
      const ffglqs::Param* p = q ? q->GetParamAt(index) : nullptr;
      return p ? FloatBits(p->GetDefault()) : Value(FF_FAIL);
    }
    case FF_GET_PARAMETER_TYPE: {
      const CFFGLPlugin* q = Query();
      const ffglqs::Param* p = q ? q->GetParamAt(index) : nullptr;
      return Value(p ? p->GetType() : FF_FAIL);
    }
    case FF_GET_PARAMETER_USAGE: {
      const CFFGLPlugin* q = Query();
      return Value(q && q->GetParamAt(index) ? FFUInt32{FF_USAGE_STANDARD} : FFUInt32{FF_FAIL});
    }
    case FF_GET_PRAMETER_VISIBILITY: {
      const CFFGLPlugin* a = Answering(id);
      return Value(a && a->GetParamAt(index) ? FFUInt32{1} : FFUInt32{FF_FAIL});
    }
    case FF_GET_NUM_PARAMETER_ELEMENTS: {
      const CFFGLPlugin* a = Answering(id);
      const ffglqs::Param* p = a ? a->GetParamAt(index) : nullptr;
      return Value(p ? p->GetNumElements() : FF_FAIL);
    }
    case FF_GET_PARAMETER_ELEMENT_NAME: {
      auto* s = static_cast<const GetParameterElementNameStruct*>(in.PointerValue);
      const CFFGLPlugin* a = Answering(id);
      const ffglqs::Param* p = (s && a) ? a->GetParamAt(s->ParameterNumber) : nullptr;
      return Pointer(p ? p->GetElementName(s->ElementNumber) : nullptr);
    }
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
      auto* s = static_cast<const GetParameterElementValueStruct*>(in.PointerValue);
      const CFFGLPlugin* a = Answering(id);
      const ffglqs::Param* p = (s && a) ? a->GetParamAt(s->ParameterNumber) : nullptr;
      if (!p) return Value(FF_FAIL);
      float v = 0.f;
      if (p->GetElementValue(s->ElementNumber, &v)) return FloatBits(v);
      // A non-option parameter has the single element 0, whose value falls back to the default
      // when the parameter gives none.
      if (p->GetType() != FF_TYPE_OPTION && s->ElementNumber == 0) return FloatBits(p->GetDefault());
      return Value(FF_FAIL);
    }
    case FF_GET_RANGE: {
      auto* s = static_cast<GetRangeStruct*>(in.PointerValue);
      const CFFGLPlugin* q = Query();
      const ffglqs::Param* p = (s && q) ? q->GetParamAt(s->parameterNumber) : nullptr;
      if (!p) return Value(FF_FAIL);
      if (p->GetType() == FF_TYPE_OPTION) {
        const unsigned n = p->GetNumElements();
        // An option parameter's range spans its element indices: 4 elements give 0..3, while 0 or
        // 1 elements give 0..1.
        s->range = RangeStruct{0.f, n > 1 ? static_cast<float>(n - 1) : 1.f};
      } else {
        s->range = p->GetRange();
      }
      return Value(FF_SUCCESS);
    }
    case FF_GET_PARAM_GROUP: {
      auto* s = static_cast<GetStringStruct*>(in.PointerValue);
      const CFFGLPlugin* q = Query();
      // Only validates the buffer and the parameter; nothing is written, and success stands for no
      // group.
      if (!s || s->stringBuffer.maxToWrite == 0 || !s->stringBuffer.address || !q ||
          !q->GetParamAt(s->parameterNumber))
        return Value(FF_FAIL);
      return Value(FF_SUCCESS);  // ungrouped
    }
    case FF_GET_PARAM_DISPLAY_NAME: {
      auto* s = static_cast<GetStringStruct*>(in.PointerValue);
      // Needs a live instance; unlike the queries above, it has no query-instance fallback.
      const CFFGLPlugin* a = Live(id);
      const ffglqs::Param* p = (s && a) ? a->GetParamAt(s->parameterNumber) : nullptr;
      if (!p || s->stringBuffer.maxToWrite == 0 || !s->stringBuffer.address) return Value(FF_FAIL);
      const std::string& name = p->GetDisplayName();
      // Copies only the name's bytes, at most maxToWrite: "Speed" into a 3-byte buffer writes
      // "Spe".
      const size_t n = std::min<size_t>(name.size(), s->stringBuffer.maxToWrite);
      std::memcpy(s->stringBuffer.address, name.data(), n);
      return Value(FF_SUCCESS);
    }
    case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
    case FF_GET_NUM_ELEMENT_SEPARATORS:
      return Value(0);
    case FF_GET_PLUGIN_SHORT_NAME:
    case FF_GET_FILE_PARAMETER_EXTENSION:
      return Pointer(nullptr);
    case FF_GET_SEPARATOR_ELEMENT_INDEX:
      return Value(FF_FAIL);
    case FF_GET_THUMBNAIL: {
      const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
      return Value(AnswerThumbnail(info ? info->Thumbnail() : nullptr,
                                   static_cast<GetThumbnailStruct*>(in.PointerValue)));
    }
    case FF_INSTANTIATE_GL:
      // The returned instance pointer is what the host passes back as the ID.
      return Instantiate(static_cast<const FFGLViewportStruct*>(in.PointerValue));
    default:
      break;
  }

  // Everything below needs a live instance.
  CFFGLPlugin* inst = Live(id);
  switch (code) {
    case FF_GET_PARAMETER_DISPLAY: {
      // Failure takes the pointer form because this code returns a pointer.
      if (!inst) return FailPointer();
      const ffglqs::Param* p = inst->GetParamAt(index);
      return Pointer(p ? DisplayText(*p) : nullptr);
    }
    case FF_SET_PARAMETER: {
      auto* s = static_cast<const SetParameterStruct*>(in.PointerValue);
      if (!inst || !s) return Value(FF_FAIL);
      // The new value arrives as float bits in the integer field.
      const float v = FFBitsFloat(s->NewParameterValue.UIntValue);
      return Value(inst->SetFloatParameter(s->ParameterNumber, v) ? FF_SUCCESS : FF_FAIL);
    }
    case FF_GET_PARAMETER: {
      float v = 0.f;
      if (!inst || !inst->GetFloatParameter(index, &v)) return Value(FF_FAIL);
      return FloatBits(v);
    }
    case FF_GET_INPUT_STATUS:
      return Value(inst ? inst->GetInputStatus(index) : FF_FAIL);
    case FF_PROCESS_OPENGL: {
      auto* s = static_cast<ProcessOpenGLStruct*>(in.PointerValue);
      if (!inst || !s) return Value(FF_FAIL);
      return Value(inst->ProcessOpenGL(s));
    }
    case FF_DEINSTANTIATE_GL:
      // Deinstantiate looks the ID up again itself.
      return Value(Deinstantiate(id));
    case FF_SET_TIME: {
      auto* t = static_cast<const double*>(in.PointerValue);
      if (!inst || !t) return Value(FF_FAIL);
      inst->SetTime(*t);
      return Value(FF_SUCCESS);
    }
    case FF_SET_BEATINFO: {
      auto* s = static_cast<const SetBeatinfoStruct*>(in.PointerValue);
      if (!inst || !s) return Value(FF_FAIL);
      inst->SetBeatInfo(s->bpm, s->barPhase);
      return Value(FF_SUCCESS);
    }
    case FF_RESIZE: {
      auto* v = static_cast<const FFGLViewportStruct*>(in.PointerValue);
      if (!inst || !v) return Value(FF_FAIL);
      inst->Resize(*v);
      return Value(FF_SUCCESS);
    }
    case FF_SET_PARAMETER_ELEMENT_VALUE: {
      auto* s = static_cast<const SetParameterElementValueStruct*>(in.PointerValue);
      const ffglqs::Param* p = (inst && s) ? inst->GetParamAt(s->ParameterNumber) : nullptr;
      if (!p) return Value(FF_FAIL);
      // Only checks the element number: option parameters accept 0..n-1 and others only 0; no
      // value is changed.
      const bool valid = p->GetType() == FF_TYPE_OPTION ? s->ElementNumber < p->GetNumElements()
                                                         : s->ElementNumber == 0;
      return Value(valid ? FF_SUCCESS : FF_FAIL);
    }
    case FF_GET_PARAMETER_EVENTS: {
      auto* s = static_cast<GetParamEventsStruct*>(in.PointerValue);
      if (!inst || !s) return Value(FF_FAIL);
      s->numEvents = 0;  // nothing here changes at run time
      return Value(FF_SUCCESS);
    }
    case FF_SET_HOSTINFO:  // the host's name and version are not used
      return Value(inst && in.PointerValue ? FFUInt32{FF_SUCCESS} : FFUInt32{FF_FAIL});
    case FF_CONNECT:
    case FF_DISCONNECT:
    case FF_SET_SAMPLERATE:
      return Value(inst ? FFUInt32{FF_SUCCESS} : FFUInt32{FF_FAIL});
    default:
      // Legacy, retired and unknown codes, including FF_INITIALISE (1), which a 1.x host
      // calls first and must see fail, and FF_ENABLE_PLUGIN_CAP: no capability can be enabled.
      return Value(FF_FAIL);
  }
}

// The codes whose failure Dispatch reports as FailPointer when an exception escapes, so the caught
// path answers in the same form as the normal one.
bool ReturnsPointer(FFUInt32 code) {
  return code == FF_INSTANTIATE_GL || code == FF_GET_PARAMETER_DISPLAY;
}

}  // namespace

FFMixed Dispatch(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID) {
  // Any exception becomes a failure result instead of crossing the plugin's entry point.
  try {
    return DispatchUnguarded(functionCode, inputValue, instanceID);
  } catch (...) {
    return ReturnsPointer(functionCode) ? FailPointer() : Value(FF_FAIL);
  }
}

}  // namespace ffgl
