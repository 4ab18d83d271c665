// The plugin information record and the factory of the one plugin a library holds. A static
// object of this class in the plugin's own source registers both when the library is loaded.
#pragma once

#include <string>

#include "host/FFGL.h"
#include "host/Thumbnail.h"

class CFFGLPlugin;
typedef FFResult (*FPCreateInstance)(CFFGLPlugin** instance);

class CFFGLPluginInfo {
 public:
  CFFGLPluginInfo(FPCreateInstance factory, const char* uniqueID, const char* name,
                  unsigned apiMajor, unsigned apiMinor, unsigned pluginMajor, unsigned pluginMinor,
                  unsigned pluginType, const char* description, const char* about,
                  const ffgl::ThumbnailPicture* thumbnail = nullptr);

  const PluginInfoStruct* GetPluginInfo() const { return &info_; }
  const PluginExtendedInfoStruct* GetPluginExtendedInfo() const { return &extended_; }
  // The picture for the host's effect browser, or null.
  const ffgl::ThumbnailPicture* Thumbnail() const { return thumbnail_; }
  FFResult CreateInstance(CFFGLPlugin** instance) const;

  // The registered plugin of this library, or null.
  static const CFFGLPluginInfo* Registered();

 private:
  PluginInfoStruct info_;
  PluginExtendedInfoStruct extended_;
  std::string description_;
  std::string about_;
  FPCreateInstance factory_;
  const ffgl::ThumbnailPicture* thumbnail_;
};

namespace ffgl {
// The body of plugMain: answers every function code.
FFMixed Dispatch(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID);
}  // namespace ffgl
