// Checks the GL context around every plugMain call: the §5.6 state a host relies on (through
// GLStateChecker) and every GL error (the debug-output log and glGetError). Each finding is
// attributed to the call that caused it. After a leak the guard puts the context back into the
// host's default state, so that one leak is reported once and does not spoil later calls.
#pragma once

#include "tools/hostlib/GLDebug.h"
#include "tools/hostlib/GLStateChecker.h"
#include "tools/hostlib/PluginLibrary.h"

#include <functional>
#include <string>
#include <vector>

namespace fxhost {

struct CallIssue {
  enum class Kind { StateLeak, GLError, HostError, DebugMessage };
  Kind kind = Kind::StateLeak;
  std::string call;  // "FF_PROCESS_OPENGL", or "host before FF_SET_TIME"
  std::string text;
  std::string Describe() const;  // "FF_PROCESS_OPENGL left GL state changed: GL_CURRENT_PROGRAM: 0 -> 3"
};

class PluginCallGuard : public CallObserver {
 public:
  // The log may be null (glGetError is still checked); it is not owned.
  explicit PluginCallGuard(GLDebugLog* debugLog = nullptr) : debugLog_(debugLog) {}

  // Off: calls pass unchecked (for instance while no GL context is current).
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Enabled() const { return enabled_; }
  // Watch the sampling parameters of the input texture (0 for none).
  void WatchTexture(GLuint texture) { checker_.WatchTexture(texture); }
  // Called with each finding as it happens (for printing); issues are also kept.
  void SetIssueHandler(std::function<void(const CallIssue&)> handler) { handler_ = std::move(handler); }
  // Also hand non-error debug messages (performance, portability, ...) to the handler.
  void SetReportDebugMessages(bool on) { reportMessages_ = on; }

  void BeforeCall(FFUInt32 code, FFInstanceID instance) override;
  void AfterCall(FFUInt32 code, FFInstanceID instance, FFMixed result) override;

  const std::vector<CallIssue>& Issues() const { return issues_; }
  size_t StateLeaks() const { return leaks_; }
  size_t GLErrors() const { return errors_; }
  size_t HostErrors() const { return hostErrors_; }
  size_t CallsChecked() const { return calls_; }
  void ClearIssues();

  GLStateChecker& Checker() { return checker_; }

 private:
  void Report(CallIssue issue);

  GLDebugLog* debugLog_;
  GLStateChecker checker_;
  bool enabled_ = true;
  bool reportMessages_ = false;
  std::function<void(const CallIssue&)> handler_;
  std::vector<CallIssue> issues_;
  size_t leaks_ = 0, errors_ = 0, hostErrors_ = 0, calls_ = 0;
  GLint entryFbo_ = 0;
  GLint entryViewport_[4] = {0, 0, 0, 0};
};

}  // namespace fxhost
