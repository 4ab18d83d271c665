// The plugin this library registers with the host.
#include "effects/CellMarker.h"
#include "host/PluginInfo.h"

namespace {

FFResult CreateCellMarker(CFFGLPlugin** instance) {
  *instance = new XEMA_CellMarker();
  return FF_SUCCESS;
}

const CFFGLPluginInfo g_info(CreateCellMarker, "K8Z3", "Qvo CellMarker", 2, 1, 1, 0, FF_EFFECT, "", "");

}  // namespace
