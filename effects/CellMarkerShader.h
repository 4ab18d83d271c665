// The CellMarker effect's own GLSL text, before assembly.
#pragma once

namespace fx {
extern const char* const kCellMarkerShader;
}
