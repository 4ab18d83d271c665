// A ledger of GL objects: while one exists, every object made or deleted through the GL entry
// points of this process (ours, the plugin code linked in, the test host) is written down by
// kind, context and name. Whatever a new pass or feature makes is counted without changes here.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace fxtest {

class GLObjectLedger {
 public:
  // Starts counting; objects that exist already are not in the ledger. Needs loaded entry
  // points (a current context made by EnsureContext, or a plugin's own loading before).
  GLObjectLedger();
  ~GLObjectLedger();
  GLObjectLedger(const GLObjectLedger&) = delete;
  GLObjectLedger& operator=(const GLObjectLedger&) = delete;

  // Objects made since the start and not deleted since, by kind ("texture", "program", ...).
  std::map<std::string, int> Live() const;
  int LiveTotal() const;
  // All objects made since the start, deleted or not.
  uint64_t Made() const;
  // "texture 3, framebuffer 3" for messages; "none" when nothing lives.
  std::string Describe() const;
  // Forgets what lives now (for a baseline after the host's own objects are made).
  void Reset();
};

}  // namespace fxtest
