#include "host/ffglqs_Effect.h"

#include "host/EffectShaderText.h"
#include "host/Scoped.h"

namespace ffglqs {

Effect::Effect() {
  SetMinInputs(1);
  SetMaxInputs(1);
  SetVertexShader(kEffectVertexShader);
}

FFResult Effect::Render(ProcessOpenGLStruct* frame) {
  if (!frame || frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0])
    return FF_FAIL;
  const FFGLTextureStruct& in = *frame->inputTextures[0];
  if (in.HardwareWidth == 0 || in.HardwareHeight == 0) return FF_FAIL;
  ffglex::Scoped2DTextureBinding input(0, in.Handle);
  shader.Set("inputTexture", 0);
  shader.Set("maxUV", static_cast<float>(in.Width) / static_cast<float>(in.HardwareWidth),
             static_cast<float>(in.Height) / static_cast<float>(in.HardwareHeight));
  quad.Draw();
  return FF_SUCCESS;
}

}  // namespace ffglqs
