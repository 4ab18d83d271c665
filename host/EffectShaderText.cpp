/*
 * Holds the vertex shader and fragment header shared by effect programs, and builds an effect's
 * fragment source by appending one float uniform per parameter name, then the effect's own code,
 * to that header.
 */
#include "host/EffectShaderText.h"

namespace ffglqs {

const char* const kEffectVertexShader = R"GLSL(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
uniform vec2 maxUV;
out vec2 i_uv;
void main()
{
    gl_Position = vPosition;
    i_uv = vUV * maxUV;
}
)GLSL";

const char* const kEffectFragmentHeader = R"GLSL(#version 410 core
uniform vec2 resolution;
uniform float time;
uniform float deltaTime;
uniform int frame;
uniform float bpm;
uniform float phase;
uniform sampler2D inputTexture;
in vec2 i_uv;
out vec4 fragColor;
)GLSL";

// The header goes first so its #version line opens the text, and the parameter uniforms come
// before the code so the effect can use them as globals.
std::string BuildEffectFragmentText(const std::vector<std::string>& paramNames, const std::string& code) {
  std::string text = kEffectFragmentHeader;
  for (const std::string& name : paramNames) {
    text += "uniform float ";
    text += name;
    text += ";\n";
  }
  text += code;
  return text;
}

}  // namespace ffglqs
