// The motion reveal: where the stabilised input moves, at input resolution, with a soft trail.
// The main program of an effect with the built-in reveal shows the effect only where it is high.
#include "fields/Reveal.h"

#include "fields/FieldPass.h"
#include "fields/FieldShaders.h"

namespace fx {

// A pixel changes when its luma or (weighted) alpha moves by thr or more. The raw reveal needs at
// least three changed pixels in the 3 x 3 window, so isolated noise does not count. The trail is
// the previous field blurred over two-texel neighbours and faded by decay.
const char* const kRevealFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform sampler2D histTex;
uniform vec2 texel;
uniform float thr;
uniform float decay;
uniform float warm;

float changed(vec2 q) {
  vec4 n = texture(curTex, q);
  vec4 p = texture(prevTex, q);
  const vec3 w = vec3(0.299, 0.587, 0.114);
  float d = max(abs(dot(n.rgb, w) - dot(p.rgb, w)), 0.8 * abs(n.a - p.a));
  return d >= thr ? 1.0 : 0.0;
}

void main() {
  float n = 0.0;
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      n += changed(uv + vec2(i, j) * texel);
    }
  }
  float raw = smoothstep(2.5, 5.0, n) * warm;
  float hb = 0.5 * texture(histTex, uv).r +
             0.125 * (texture(histTex, uv + vec2(2.0 * texel.x, 0.0)).r +
                      texture(histTex, uv - vec2(2.0 * texel.x, 0.0)).r +
                      texture(histTex, uv + vec2(0.0, 2.0 * texel.y)).r +
                      texture(histTex, uv - vec2(0.0, 2.0 * texel.y)).r);
  fragColor = vec4(max(raw, hb * decay), raw, 0.0, 1.0);
}
)";

void DrawReveal(const ffglex::FFGLScreenQuad& quad, ffglex::FFGLShader& program,
                ffglex::FFGLFBO (&targets)[2], int* index, const RevealInputs& in) {
  ffglex::FFGLFBO& hist = targets[*index];
  ffglex::FFGLFBO& out = targets[1 - *index];
  program.Set("curTex", 0);
  program.Set("prevTex", 1);
  program.Set("histTex", 2);
  program.Set("texel", 1.f / static_cast<float>(in.width), 1.f / static_cast<float>(in.height));
  program.Set("thr", 0.14f - 0.11f * in.sens);
  program.Set("decay", in.decay);
  program.Set("warm", in.warm ? 1.f : 0.f);
  DrawFieldPass(quad, program, out.GetGLID(), in.width, in.height, in.current, in.previous,
                hist.GetTextureID());
  *index = 1 - *index;
}

}  // namespace fx
