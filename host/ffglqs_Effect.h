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
};

}  // namespace ffglqs
