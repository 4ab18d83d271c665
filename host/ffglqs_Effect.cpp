#include "host/ffglqs_Effect.h"

#include "host/EffectShaderText.h"
#include "host/Scoped.h"

namespace ffglqs {

Effect::Effect() {
  SetMinInputs(1);
  SetMaxInputs(1);
  SetVertexShader(kEffectVertexShader);
}

const FFGLTextureStruct* Effect::UsableInput(const ProcessOpenGLStruct* frame) {
  if (!frame || frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0])
    return nullptr;
  const FFGLTextureStruct* in = frame->inputTextures[0];
  if (in->Handle == 0 || in->HardwareWidth == 0 || in->HardwareHeight == 0) return nullptr;
  // Binding a name that is no texture (never made, deleted, or another kind of object) raises
  // GL_INVALID_OPERATION, which would be left pending for the host.
  if (!glIsTexture(in->Handle)) return nullptr;
  return in;
}

FFResult Effect::Render(ProcessOpenGLStruct* frame) {
  const FFGLTextureStruct* usable = UsableInput(frame);
  if (!usable) return FF_FAIL;
  const FFGLTextureStruct& in = *usable;
  ffglex::Scoped2DTextureBinding input(0, in.Handle);
  shader.Set("inputTexture", 0);
  shader.Set("maxUV", static_cast<float>(in.Width) / static_cast<float>(in.HardwareWidth),
             static_cast<float>(in.Height) / static_cast<float>(in.HardwareHeight));
  quad.Draw();
  return FF_SUCCESS;
}

}  // namespace ffglqs
