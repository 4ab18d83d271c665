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

const CFFGLPluginInfo g_info(CreatePassThrough, "QvPT", "Qvo PassThrough", 2, 1, FX_PLUGIN_VERSION_MAJOR,
                             FX_PLUGIN_VERSION_MINOR, FF_EFFECT, "", "");

}  // namespace
