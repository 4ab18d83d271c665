#include "debris/DebrisComposite.h"

#include "core/Passes.h"
#include "debris/DebrisMaterials.h"
#include "host/Scoped.h"

namespace fx {
namespace {

// Placeholder until the piece drawing lands: the effect picture as a valid premultiplied colour.
const char* const kDebrisCompositeFS = R"GLSL(#version 410 core
uniform sampler2D fxTex;
in vec2 uv;
out vec4 fragColor;
void main() {
  vec4 f = texture(fxTex, uv);
  float a = clamp(f.a, 0.0, 1.0);
  fragColor = vec4(clamp(f.rgb, vec3(0.0), vec3(a)), a);
}
)GLSL";

}  // namespace

bool DebrisComposite::Compile() {
  if (program_.IsReady()) return true;
  return program_.Compile(kFullscreenVS, kDebrisCompositeFS);
}

void DebrisComposite::Release() { program_.FreeGLResources(); }

bool DebrisComposite::IsReady() const { return program_.IsReady(); }

void DebrisComposite::Draw(const ffglex::FFGLScreenQuad& quad, const DebrisCompositeInputs& in) {
  if (!program_.IsReady()) return;
  ffglex::ScopedShaderBinding program(program_.GetGLID());
  ffglex::Scoped2DTextureBinding fx(0, in.fxTex);
  program_.Set("fxTex", 0);
  quad.Draw();
}

}  // namespace fx
