#include "shaders/Assembly.h"

#include "shaders/Library.h"

namespace fxshaders {
namespace {

// Characters that make an occurrence part of a longer name or a member access.
bool ExtendsName(char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_';
}

std::string Define(const char* name, bool on) {
  return std::string("#define ") + name + (on ? " 1\n" : " 0\n");
}

// The effect's own entry point never runs in the pre and state programs; a one-line main()
// evaluates fxPre or fxState at the picture coordinate instead.
std::string AssembleSidePass(const std::string& effectText, const char* define,
                             const char* function, const char* low) {
  std::string text = Define(define, true);
  text += "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n";
  text += kSafeMath;
  const std::string mainLine = std::string("\nvoid main() { fragColor = clamp(") + function +
                               "(i_uv / maxUV), vec4(" + low + "), vec4(65000.0)); }\n";
  text += RewriteSafeMath(kCommonLibrary +
                          ReplaceFirst(effectText, "void main()", "void fxUnusedMainQvo()") +
                          mainLine);
  return text;
}

}  // namespace

bool GenericInertiaFor(const std::string& effectText) {
  return effectText.find("bodyVel") == std::string::npos &&
         effectText.find("inertia") == std::string::npos;
}

std::string ReplaceFirst(const std::string& text, const std::string& from, const std::string& to) {
  const size_t at = from.empty() ? std::string::npos : text.find(from);
  if (at == std::string::npos) return text;
  std::string out = text;
  out.replace(at, from.size(), to);
  return out;
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, copied)) {
    out.append(text, copied, at - copied);
    out += to;
    copied = at + from.size();
  }
  out.append(text, copied, std::string::npos);
  return out;
}

std::string RewriteCalls(const std::string& text, const std::string& name, const std::string& replacement) {
  if (name.empty()) return text;
  std::string out;
  out.reserve(text.size() + 64);
  size_t copied = 0;
  size_t at = text.find(name);
  while (at != std::string::npos) {
    bool call = at == 0 || !ExtendsName(text[at - 1]);
    if (call) {
      size_t k = at + name.size();
      while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
      call = k < text.size() && text[k] == '(';
    }
    if (call) {
      out.append(text, copied, at - copied);
      out += replacement;
      copied = at + name.size();
      at = text.find(name, copied);
    } else {
      at = text.find(name, at + 1);
    }
  }
  out.append(text, copied, std::string::npos);
  return out;
}

std::string RewriteSafeMath(const std::string& text) {
  // log2 before log: once log2( is fxLog2( the log rule sees "Log2" and leaves it alone.
  static const char* const kRules[][2] = {
      {"smoothstep", "fxSmoothstep"}, {"normalize", "fxNormalize"}, {"sqrt", "fxSqrt"},
      {"pow", "fxPow"},               {"atan", "fxAtan"},           {"log2", "fxLog2"},
      {"log", "fxLog"},
  };
  std::string out = text;
  for (const auto& rule : kRules) out = RewriteCalls(out, rule[0], rule[1]);
  return out;
}

std::string AssembleMain(const std::string& effectText, const Switches& s) {
  const std::string effect =
      ReplaceAll(ReplaceFirst(effectText, "void main()", "void fxMainQvo()"), "i_uv", "fxUV");
  std::string text = Define("FX_GENERIC_INERTIA", s.genericInertia) + Define("FX_MAKE_3D", s.make3D) +
                     Define("FX_MOTION_REVEAL", s.motionReveal) + Define("FX_BRAND", s.brand);
  text += "vec2 fxUV;\nvec2 fxUV0;\n";
  text += "uniform sampler2D revealField;\nuniform sampler2D inertiaField;\nuniform float fxInertiaPre;\n";
  text += kSafeMath;
  text += RewriteSafeMath(kCommonLibrary + effect + kMainWrapper);
  return text;
}

std::string AssemblePre(const std::string& effectText) {
  return AssembleSidePass(effectText, "FX_PRE", "fxPre", "-65000.0");
}

std::string AssembleState(const std::string& effectText) {
  return AssembleSidePass(effectText, "FX_STATE", "fxState", "0.0");
}

}  // namespace fxshaders
