// GLSL text of the CellMarker effect: tracking-display boxes over the moving cells of the
// picture, outlined in white, joined by thin lines and filled with grey, glitch or posterised
// versions of the picture, over a desaturated scene.
#pragma once

namespace fx {

// The effect's fragment code, handed to FXBase::SetupEffect. Reads its coordinate through i_uv
// and defines its entry point as the plain main function; the framework renames both.
extern const char* const kCellMarkerShader;

}  // namespace fx
