// Temporary: replaced by the shader assembly.
#include "shaders/Assembly.h"
namespace fxshaders {
// Case-sensitive; true only when neither word appears.
bool GenericInertiaFor(const std::string& t) {
  return t.find("bodyVel") == std::string::npos && t.find("inertia") == std::string::npos;
}
// Ignores the switches; it only puts the maxUV declaration before the effect text.
std::string AssembleMain(const std::string& t, const Switches&) {
  std::string s = "uniform vec2 maxUV;\n" + t;
  return s;
}
std::string AssemblePre(const std::string& t) { return t; }
std::string AssembleState(const std::string& t) { return t; }
}  // namespace fxshaders
