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
  // Binding a name that is no texture (never made, deleted, or another kind of object), or a
  // texture of another kind than 2D, raises GL_INVALID_OPERATION, which would be left pending
  // for the host.
  if (!Is2DTexture(in->Handle)) return nullptr;
  return in;
}

bool Effect::Is2DTexture(GLuint name, bool allowKindQuery) {
  if (name == 0 || !glIsTexture(name)) return false;
  // GL 4.5 tells a texture's kind without binding it, so nothing can go wrong.
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  if (allowKindQuery && (major > 4 || (major == 4 && minor >= 5)) && glGetTextureParameteriv) {
    GLint kind = 0;
    glGetTextureParameteriv(name, GL_TEXTURE_TARGET, &kind);
    return kind == GL_TEXTURE_2D;
  }
  // Older contexts: a trial binding on unit 0, put back at once. A texture of another kind
  // refuses it with GL_INVALID_OPERATION, which is taken back here. (A host that calls with an
  // error of its own pending breaks the host rules; on a GL with one error flag that error is
  // the one taken then.)
  GLint unit = GL_TEXTURE0, previous = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, name);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  const bool is2D = static_cast<GLuint>(bound) == name;
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  glActiveTexture(static_cast<GLenum>(unit));
  if (!is2D) glGetError();
  return is2D;
}

bool Effect::TextureLevelSize(GLuint name, int* width, int* height) {
  GLint w = 0, h = 0;
  {
    ffglex::Scoped2DTextureBinding bind(0, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  }
  *width = w;
  *height = h;
  return w > 0 && h > 0;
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
