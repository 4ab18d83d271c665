// The vertex shader and the fragment header of every effect program, and the builder that
// joins the header, one uniform line per parameter and the effect's fragment code.
#pragma once

#include <string>
#include <vector>

namespace ffglqs {

// Passes the host texture coordinate of the visible picture on as i_uv.
extern const char* const kEffectVertexShader;
// What effect code may rely on: fragColor, resolution, time, deltaTime, frame, bpm, phase, i_uv
// and inputTexture.
extern const char* const kEffectFragmentHeader;

// header + "uniform float <name>;" per parameter name + code.
std::string BuildEffectFragmentText(const std::vector<std::string>& paramNames, const std::string& code);

}  // namespace ffglqs
