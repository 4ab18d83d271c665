// A plugin that hands its input through unchanged: the reference for tests and benchmarks.
#include "host/PluginInfo.h"
#include "host/ffglqs_Effect.h"

namespace {

class PassThrough : public ffglqs::Effect {
 public:
  PassThrough() {
    SetFragmentShader(
        "void main()\n"
        "{\n"
        "    fragColor = texture(inputTexture, i_uv);\n"
        "}\n");
  }
};

FFResult CreatePassThrough(CFFGLPlugin** instance) {
  *instance = new PassThrough();
  return FF_SUCCESS;
}

const CFFGLPluginInfo g_info(CreatePassThrough, "QvPT", "Qvo PassThrough", 2, 1, 1, 0, FF_EFFECT, "", "");

}  // namespace
