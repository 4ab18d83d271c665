// The plugin this library registers with the host.
#include "effects/CellMarker.h"
#include "host/PluginInfo.h"

// The effect over the walkers footage (effects/CellMarkerThumbnail.cpp, tools/make-thumbnail.sh).
extern const ffgl::ThumbnailPicture kCellMarkerThumbnail;

namespace {

FFResult CreateCellMarker(CFFGLPlugin** instance) {
  *instance = new XEMA_CellMarker();
  return FF_SUCCESS;
}

const CFFGLPluginInfo g_info(CreateCellMarker, "K8Z3", "Qvo CellMarker", 2, 1, FX_PLUGIN_VERSION_MAJOR,
                             FX_PLUGIN_VERSION_MINOR, FF_EFFECT, "", "", &kCellMarkerThumbnail);

}  // namespace
