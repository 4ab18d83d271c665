// A built plugin loaded the way a host loads it: dlopen, then plugMain looked up by its C name.
// Small helpers make the calls read like a host's.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "host/FFGL.h"
#include "tools/hostlib/PluginLibrary.h"  // FX_KEEP_PLUGINS_MAPPED

namespace fxtest {


class PluginLibrary {
 public:
  // name: the file name in the plugin folder, e.g. "CellMarker.so".
  explicit PluginLibrary(const std::string& name) {
    path_ = std::string(FX_PLUGIN_DIR) + "/" + name;
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      error_ = dlerror();
      return;
    }
    main_ = reinterpret_cast<FF_Main_FuncPtr>(dlsym(handle_, "plugMain"));
    if (!main_) error_ = "no plugMain in " + path_;
  }
  ~PluginLibrary() {
#if !FX_KEEP_PLUGINS_MAPPED
    if (handle_) dlclose(handle_);
#endif
  }
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  bool Loaded() const { return main_ != nullptr; }
  const std::string& Error() const { return error_; }
  void* Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

  FFMixed Call(FFUInt32 code, FFMixed in, FFInstanceID instance = nullptr) const {
    return main_(code, in, instance);
  }
  // A 32-bit input as hosts pass it: in the low half, the upper half left as garbage.
  FFMixed Call(FFUInt32 code, FFUInt32 value, FFInstanceID instance = nullptr,
               uint64_t upperGarbage = 0) const {
    return main_(code, Value(value, upperGarbage), instance);
  }
  FFMixed CallPtr(FFUInt32 code, const void* p, FFInstanceID instance = nullptr) const {
    FFMixed in;
    in.PointerValue = const_cast<void*>(p);
    return main_(code, in, instance);
  }
  FFUInt32 CallU(FFUInt32 code, FFUInt32 value, FFInstanceID instance = nullptr) const {
    return Call(code, value, instance).UIntValue;
  }
  FFUInt32 CallPtrU(FFUInt32 code, const void* p, FFInstanceID instance = nullptr) const {
    return CallPtr(code, p, instance).UIntValue;
  }

  static FFMixed Value(FFUInt32 value, uint64_t upperGarbage = 0) {
    FFMixed in;
    in.PointerValue = reinterpret_cast<void*>(static_cast<uintptr_t>((upperGarbage << 32) | value));
    return in;
  }
  // What careful hosts treat as a failed pointer result.
  static bool FailedPointer(FFMixed r) {
    return r.PointerValue == nullptr || r.UIntValue == FF_FAIL;
  }

 private:
  std::string path_;
  std::string error_;
  void* handle_ = nullptr;
  FF_Main_FuncPtr main_ = nullptr;
};

}  // namespace fxtest
