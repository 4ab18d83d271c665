// The two symbols a host looks up. Everything else in the library stays hidden.
#include "host/Log.h"
#include "host/PluginInfo.h"

#if defined(_WIN32)
#define FF_EXPORT __declspec(dllexport)
#else
#define FF_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

FF_EXPORT FFMixed FF_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID) {
  return ffgl::Dispatch(functionCode, inputValue, instanceID);
}

FF_EXPORT void FF_CALL SetLogCallback(PFNLog logCallback) { ffgl::StoreHostLogger(logCallback); }

}  // extern "C"
