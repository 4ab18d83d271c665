// An effect: one input picture, drawn by the effect program.
#pragma once

#include "host/ffglqs_Plugin.h"

namespace ffglqs {

class Effect : public Plugin {
 public:
  Effect();
  ~Effect() override = default;

  // Plain effects: bind the input to unit 0 as inputTexture with its maxUV and draw the quad.
  FFResult Render(ProcessOpenGLStruct* frame) override;

  // The first input of a process call when it can be drawn from: present, a non-empty size and
  // a name that is a 2D texture in the current context. Null otherwise.
  static const FFGLTextureStruct* UsableInput(const ProcessOpenGLStruct* frame);

  // True when the name is a texture made as GL_TEXTURE_2D; leaves no GL error and no binding
  // changed. allowKindQuery false takes the path of contexts older than GL 4.5 (for tests).
  static bool Is2DTexture(GLuint name, bool allowKindQuery = true);

  // The size of a 2D texture's first level as the GL has it (a host may report another); false
  // when the GL does not answer. Leaves unit 0 active with no texture bound.
  static bool TextureLevelSize(GLuint name, int* width, int* height);
};

}  // namespace ffglqs
