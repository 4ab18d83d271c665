// plugMain driven as a hostile host would drive it, from a string of bytes: every function code
// including unknown ones, live, stale, random and null instance ids, null and correctly sized
// structs with null arrays and entries, indexes in and out of range, NaN and infinite values,
// process calls without input or with odd sizes, instance churn and viewport changes. Each
// answer is checked against the interface rules and a model of every instance's values; the GL
// state a host relies on and the GL error state are checked after every call that may touch GL,
// and every GL object is accounted for when no instance is left.
//
// The libFuzzer target, the seeded random driver and the test all decode the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fxfuzz {

struct Figures {
  uint64_t inputs = 0;           // inputs run
  size_t largestInput = 0;       // bytes
  uint64_t calls = 0;            // plugMain calls
  uint64_t processCalls = 0;     // of which process calls
  uint64_t framesDrawn = 0;      // process calls that succeeded
  uint64_t personFrames = 0;     // of which in "Person" scope
  uint64_t debrisFrames = 0;     // of which with the debris layer asked for (a material and an amount)
  uint64_t instances = 0;        // instances made
  uint64_t objectChecks = 0;     // times the GL object count was checked with no instance left
  int peakLiveObjects = 0;       // most GL objects alive at one time (made while fuzzing)
};

// Called with a description when a rule is broken. The default prints it and aborts, which is
// what a fuzzer needs to keep the input.
using FailureHandler = void (*)(const std::string& what);
void SetFailureHandler(FailureHandler handler);

// Makes the GL context, initialises the plugin and the host's textures and targets. False when
// no GL context can be made. Call once.
bool Prepare();
// Runs the calls that data encodes, then deinstantiates what is left and checks the accounts.
void Run(const uint8_t* data, size_t size);
// Totals over every Run so far.
const Figures& Totals();
// Releases what Prepare made (for a clean exit under the leak checker).
void Finish();

}  // namespace fxfuzz
