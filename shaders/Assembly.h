// Turns an effect's GLSL text into the texts of its fragment programs: entry-point renaming,
// the i_uv redirection, the compile-time switches, the common library, the main() wrapper and
// the safe-math rewriting. Pure text work, done once per instance at construction.
#pragma once

#include <string>

namespace fxshaders {

// True when the text contains neither "bodyVel" nor "inertia" (plain, case-sensitive).
bool GenericInertiaFor(const std::string& effectText);
// First occurrence only.
std::string ReplaceFirst(const std::string& text, const std::string& from, const std::string& to);
// Every occurrence, continuing after each replacement, without regard to identifier boundaries.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);
// One rule of the safe-math rewriting (call sites only), and all seven in order.
std::string RewriteCalls(const std::string& text, const std::string& name, const std::string& replacement);
std::string RewriteSafeMath(const std::string& text);

struct Switches {
  bool genericInertia = false, make3D = false, motionReveal = false, brand = false;
};
std::string AssembleMain(const std::string& effectText, const Switches& s);
std::string AssemblePre(const std::string& effectText);
std::string AssembleState(const std::string& effectText);

}  // namespace fxshaders
