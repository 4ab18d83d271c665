#include "tools/hostlib/PluginCallGuard.h"

namespace fxhost {

std::string CallIssue::Describe() const {
  switch (kind) {
    case Kind::StateLeak: return call + " left GL state changed: " + text;
    case Kind::GLError: return call + " raised a GL error: " + text;
    case Kind::HostError: return "host GL error (" + call + "): " + text;
    case Kind::DebugMessage: return call + " GL debug message: " + text;
  }
  return text;
}

void PluginCallGuard::ClearIssues() {
  issues_.clear();
  leaks_ = errors_ = hostErrors_ = 0;
}

void PluginCallGuard::Report(CallIssue issue) {
  switch (issue.kind) {
    case CallIssue::Kind::StateLeak: ++leaks_; break;
    case CallIssue::Kind::GLError: ++errors_; break;
    case CallIssue::Kind::HostError: ++hostErrors_; break;
    case CallIssue::Kind::DebugMessage: break;
  }
  if (handler_) handler_(issue);
  // Keep memory bounded for long runs with a leak every frame.
  if (issues_.size() < 5000) issues_.push_back(std::move(issue));
}

void PluginCallGuard::BeforeCall(FFUInt32 code, FFInstanceID) {
  if (!enabled_) return;
  const std::string where = std::string("before ") + FunctionCodeName(code);
  // Anything pending now is the host's own doing; report it apart from the plugin's errors.
  if (debugLog_) {
    for (const GLDebugMessage& m : debugLog_->Take()) {
      if (m.IsError()) Report({CallIssue::Kind::HostError, where, m.Describe()});
    }
  }
  for (GLenum e : DrainGLErrors()) Report({CallIssue::Kind::HostError, where, GLErrorName(e)});
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &entryFbo_);
  glGetIntegerv(GL_VIEWPORT, entryViewport_);
  checker_.Capture();
}

void PluginCallGuard::AfterCall(FFUInt32 code, FFInstanceID, FFMixed) {
  if (!enabled_) return;
  ++calls_;
  const std::string call = FunctionCodeName(code);
  // Errors first: the state capture below makes GL calls of its own.
  bool debugErrors = false;
  if (debugLog_) {
    for (const GLDebugMessage& m : debugLog_->Take()) {
      if (m.IsError()) {
        debugErrors = true;
        Report({CallIssue::Kind::GLError, call, m.Describe()});
      } else if (reportMessages_) {
        Report({CallIssue::Kind::DebugMessage, call, m.Describe()});
      }
    }
  }
  // The debug output already reported these errors with more detail; glGetError is still
  // drained so that the next call starts clean, and counts when the debug output was silent.
  for (GLenum e : DrainGLErrors()) {
    if (!debugErrors) Report({CallIssue::Kind::GLError, call, std::string("glGetError: ") + GLErrorName(e)});
  }
  const std::vector<std::string> leaks = checker_.Compare();
  for (const std::string& leak : leaks) Report({CallIssue::Kind::StateLeak, call, leak});
  if (!leaks.empty()) {
    ResetHostDefaults(static_cast<GLuint>(entryFbo_), entryViewport_);
    // The capture and the reset must not leave errors behind that the next call would carry.
    DrainGLErrors();
    if (debugLog_) debugLog_->Take();
  }
}

}  // namespace fxhost
