// Process-wide counts of GL work that must not happen in a steady-state frame. Our shader,
// framebuffer and quad classes add to them; tests read them before and after a run of frames.
#pragma once

#include <atomic>
#include <cstdint>

namespace ffglex {

struct GLCounters {
  std::atomic<uint64_t> programsLinked{0};       // programs actually compiled and linked
  std::atomic<uint64_t> framebuffersCreated{0};  // framebuffer objects made
  std::atomic<uint64_t> texturesCreated{0};      // textures made by our classes
  std::atomic<uint64_t> buffersCreated{0};       // vertex arrays and buffers made
  std::atomic<uint64_t> uniformLookups{0};       // glGetUniformLocation calls
  std::atomic<uint64_t> queriesCreated{0};       // timer query objects made
};

GLCounters& Counters();

// A copy that can be compared.
struct GLCountSnapshot {
  uint64_t programsLinked, framebuffersCreated, texturesCreated, buffersCreated, uniformLookups,
      queriesCreated;
  uint64_t Total() const {
    return programsLinked + framebuffersCreated + texturesCreated + buffersCreated + uniformLookups +
           queriesCreated;
  }
};
GLCountSnapshot SnapshotCounters();

}  // namespace ffglex
