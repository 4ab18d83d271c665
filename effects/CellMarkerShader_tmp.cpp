// Temporary: replaced by the effect's shader text.
#include "effects/CellMarkerShader.h"
namespace fx {
const char* const kCellMarkerShader = "void main()\n{\n    fragColor = texture(inputTexture, i_uv);\n}\n";
}
