/*
 * GLSL 4.10 core texts of the internal passes: a vertex shader that passes position and uv
 * straight through, and two fragment shaders that each sample one texture, the copy scaling uv
 * into the part below maxUV.
 */
#include "shaders/Passes.h"

namespace fx {

const char* const kFullscreenVS = R"GLSL(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main()
{
    gl_Position = vPosition;
    uv = vUV;
}
)GLSL";

const char* const kCopyFS = R"GLSL(#version 410 core
uniform sampler2D inputTexture;
uniform vec2 maxUV;
in vec2 uv;
out vec4 fragColor;
void main()
{
    fragColor = texture(inputTexture, uv * maxUV);
}
)GLSL";

const char* const kBlitFS = R"GLSL(#version 410 core
uniform sampler2D src;
in vec2 uv;
out vec4 fragColor;
void main()
{
    fragColor = texture(src, uv);
}
)GLSL";

}  // namespace fx
