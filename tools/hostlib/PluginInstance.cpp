/*
 * Turns "Name=Value" text into checked parameter settings and drives one plugin instance through
 * its GL calls. SplitAssignment cuts the text, FindParameter maps the name to an index, and
 * ResolveSetting checks the value against that parameter's type, range and option entries,
 * producing a ParamSetting that Apply sends. PluginInstance keeps the instance id, its viewport
 * size and the last host framebuffer. Each instantiate, process and deinstantiate first rebinds
 * that framebuffer and viewport through BindHost. Timing requests go to the library with glFinish
 * as the sync step, so GPU work is counted in the measured time.
 */
#include "tools/hostlib/PluginInstance.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fxhost {
namespace {

// Lowercases and maps '_' to ' ', so "Blur_Amount" and "blur amount" fold to the same key; spaces
// are not collapsed, so "blur  amount" stays distinct.
std::string Fold(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Lower(const std::string& s) {
  std::string out;
  for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Removes leading and trailing whitespace only: " 0.5 " becomes "0.5", and an all-blank text
// becomes empty.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Accepts only a text that strtod consumes completely after trimming and whose value is finite: "
// 2.5 " gives 2.5, while "2.5x", "" and "inf" fail and leave *out unchanged.
bool ParseFloat(const std::string& text, float* out) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  *out = static_cast<float>(v);
  return true;
}

// Used as the library's timing sync, so a timed call starts after earlier GL work has finished and
// ends only after its own GL work completes.
void FinishGL() { glFinish(); }

std::string FormatFloat(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

std::string ListNames(const std::vector<ParamInfo>& params) {
  std::string out;
  for (const ParamInfo& p : params) {
    if (!out.empty()) out += ", ";
    out += p.name;
  }
  return out.empty() ? "(none)" : out;
}

}  // namespace

// Only the name is trimmed; the value keeps its spaces, so "Gain = 0.5" gives name "Gain" and
// value " 0.5", which ParseFloat trims later. "=5" is rejected here, and " =5" is rejected below
// after the outputs have already been written.
bool SplitAssignment(const std::string& assignment, std::string* name, std::string* value) {
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *name = Trim(assignment.substr(0, eq));
  *value = assignment.substr(eq + 1);
  return !name->empty();
}

bool FindParameter(const std::vector<ParamInfo>& params, const std::string& name, uint32_t* index,
                   std::string* error) {
  // An exact match wins outright, even when other names would also match after folding.
  for (const ParamInfo& p : params) {
    if (p.name == name) {
      *index = p.index;
      return true;
    }
  }
  const std::string folded = Fold(name);
  std::vector<uint32_t> matches;
  for (const ParamInfo& p : params) {
    if (Fold(p.name) == folded) matches.push_back(p.index);
  }
  // Exactly one folded match is required: if both "A_b" and "a b" exist, "a_b" has no exact match
  // and two folded matches, so it fails as ambiguous.
  if (matches.size() == 1) {
    *index = matches[0];
    return true;
  }
  if (error) {
    *error = matches.empty() ? "unknown parameter '" + name + "'; the plugin's parameters are: " + ListNames(params)
                             : "parameter name '" + name + "' is ambiguous";
  }
  return false;
}

bool ResolveSetting(const std::vector<ParamInfo>& params, const std::string& name,
                    const std::string& value, ParamSetting* setting, std::string* error) {
  uint32_t index = 0;
  if (!FindParameter(params, name, &index, error)) return false;
  // The parameter is looked up again by index to reach its full record; if several records share
  // an index, the last one is used.
  const ParamInfo* p = nullptr;
  for (const ParamInfo& q : params) {
    if (q.index == index) p = &q;
  }
  if (!p) return false;
  ParamSetting s;
  s.index = p->index;
  s.name = p->name;
  const std::string where = "parameter '" + p->name + "'";
  // Text and file parameters skip every check below and send the value untrimmed.
  if (p->isText) {
    s.isText = true;
    s.text = value;
    *setting = s;
    return true;
  }
  switch (p->type) {
    case FF_TYPE_OPTION: {
      const ParamElement* chosen = nullptr;
      for (const ParamElement& e : p->elements) {
        if (e.name == value) {
          chosen = &e;
          break;
        }
      }
      // The fallback compares lowercase labels with the trimmed value. Two labels that differ only
      // in case make a case-only match ambiguous, and that case is reported as an unknown option.
      if (!chosen) {
        int count = 0;
        for (const ParamElement& e : p->elements) {
          if (Lower(e.name) == Lower(Trim(value))) {
            chosen = &e;
            ++count;
          }
        }
        if (count > 1) chosen = nullptr;
      }
      if (!chosen) {
        std::string labels;
        for (const ParamElement& e : p->elements) labels += (labels.empty() ? "" : ", ") + ("'" + e.name + "'");
        if (error) *error = "unknown option '" + value + "' for " + where + "; its entries are: " +
                            (labels.empty() ? "(none)" : labels);
        return false;
      }
      // An entry whose element value query failed has no known float to send.
      if (!chosen->valueValid) {
        if (error) *error = where + ": FF_GET_PARAMETER_ELEMENT_VALUE failed for entry '" + chosen->name + "'";
        return false;
      }
      s.value = chosen->value;
      s.label = chosen->name;
      break;
    }
    case FF_TYPE_BOOLEAN: {
      const std::string v = Lower(Trim(value));
      if (v == "1" || v == "true" || v == "on" || v == "yes") {
        s.value = 1.0f;
      } else if (v == "0" || v == "false" || v == "off" || v == "no") {
        s.value = 0.0f;
      } else {
        if (error) *error = where + " is a boolean: use 0/1, true/false or on/off, not '" + value + "'";
        return false;
      }
      break;
    }
    case FF_TYPE_BUFFER:
      if (error) *error = where + " is a buffer parameter; it cannot be set from the command line";
      return false;
    default: {
      float v = 0.0f;
      if (!ParseFloat(value, &v)) {
        if (error) *error = "value '" + value + "' for " + where + " is not a number";
        return false;
      }
      // Without a reported range, 0..1 is assumed. The bounds are ordered with min and max, so a
      // reported range of [10, 2] still accepts 5.
      const float lo = p->hasRange ? p->min : 0.0f;
      const float hi = p->hasRange ? p->max : 1.0f;
      if (v < std::min(lo, hi) || v > std::max(lo, hi)) {
        if (error) *error = "value " + FormatFloat(v) + " for " + where + " is out of range [" +
                            FormatFloat(lo) + ", " + FormatFloat(hi) + "]";
        return false;
      }
      // Runs after the range check, so for an integer parameter ranged [0, 10], 2.5 fails here
      // while 12 fails above.
      if (p->type == FF_TYPE_INTEGER && v != std::floor(v)) {
        if (error) *error = where + " is an integer parameter, not " + FormatFloat(v);
        return false;
      }
      s.value = v;
      break;
    }
  }
  *setting = s;
  return true;
}

// Deinstantiate rebinds the host framebuffer, so a GL context must be current when a live instance
// is destroyed.
PluginInstance::~PluginInstance() {
  if (id_) Deinstantiate();
}

void PluginInstance::BindHost(GLuint hostFbo) const {
  glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
  glViewport(0, 0, width_, height_);
}

// Any previous instance is dropped first. The size and framebuffer are stored before the plugin
// call, so they stay set even if FF_INSTANTIATE_GL fails.
bool PluginInstance::Instantiate(int width, int height, GLuint hostFbo, std::string* error, double* elapsedMs) {
  if (id_) Deinstantiate();
  if (width <= 0 || height <= 0) {
    if (error) *error = "viewport size must be positive";
    return false;
  }
  width_ = width;
  height_ = height;
  lastFbo_ = hostFbo;
  BindHost(hostFbo);
  FFGLViewportStruct vp{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  if (elapsedMs) lib_->TimeNextCall(&FinishGL);
  id_ = lib_->Instantiate(vp);
  if (elapsedMs) *elapsedMs = lib_->LastCallMs();
  if (!id_) {
    if (error) *error = "FF_INSTANTIATE_GL failed (" + std::to_string(width) + "x" + std::to_string(height) + ")";
    return false;
  }
  return true;
}

FFResult PluginInstance::Deinstantiate() {
  if (!id_) return FF_FAIL;
  BindHost(lastFbo_);
  const FFResult r = lib_->Deinstantiate(id_);
  // The id is cleared whatever the plugin returns, so the destructor does not repeat a failed
  // deinstantiate.
  id_ = nullptr;
  return r;
}

// The text is only borrowed for the call, so setting must stay alive until Apply returns.
FFResult PluginInstance::Apply(const ParamSetting& setting) {
  if (setting.isText) return lib_->SetParameterText(id_, setting.index, setting.text.c_str());
  return lib_->SetParameter(id_, setting.index, setting.value);
}

// The stored size changes before FF_RESIZE and is kept even if the plugin fails, so later BindHost
// calls use the new viewport. No framebuffer is bound for this call.
FFResult PluginInstance::Resize(int width, int height) {
  if (width <= 0 || height <= 0) return FF_FAIL;
  width_ = width;
  height_ = height;
  FFGLViewportStruct vp{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  return lib_->Resize(id_, vp);
}

FFResult PluginInstance::Process(const FFGLTextureStruct* input, GLuint hostFbo, double* elapsedMs) {
  // The input is copied into a local so that a non-const pointer list can be handed over; both the
  // copy and the list live in this stack frame and are valid only during the call.
  FFGLTextureStruct copy{};
  FFGLTextureStruct* list[1] = {nullptr};
  if (input) {
    copy = *input;
    list[0] = &copy;
  }
  return ProcessInputs(input ? list : nullptr, input ? 1u : 0u, hostFbo, elapsedMs);
}

FFResult PluginInstance::ProcessInputs(FFGLTextureStruct** inputs, uint32_t count, GLuint hostFbo,
                                       double* elapsedMs) {
  // Remembered so that Deinstantiate later binds the same framebuffer the instance last drew into.
  lastFbo_ = hostFbo;
  BindHost(hostFbo);
  ProcessOpenGLStruct frame{};
  frame.numInputTextures = count;
  frame.inputTextures = inputs;
  frame.HostFBO = hostFbo;
  if (!elapsedMs) return lib_->ProcessOpenGL(id_, &frame);
  // Finish the host's own work first, then time the plugin call alone up to a second finish.
  lib_->TimeNextCall(&FinishGL);
  const FFResult r = lib_->ProcessOpenGL(id_, &frame);
  *elapsedMs = lib_->LastCallMs();
  return r;
}

}  // namespace fxhost
