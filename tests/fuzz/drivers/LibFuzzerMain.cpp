// The plugMain fuzzer as a libFuzzer target (clang, -fsanitize=fuzzer).
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/PlugMainFuzz.h"

namespace {
// Runs the plugMain fuzzer as a libFuzzer target. LLVMFuzzerInitialize calls fxfuzz::Prepare once
// and exits with status 1 if it fails. Every input then goes straight to fxfuzz::Run. PrintTotals
// is registered with atexit, so the counters from fxfuzz::Totals are printed once when the process
// ends.
void PrintTotals() {
  const fxfuzz::Figures& f = fxfuzz::Totals();
  std::printf("plugMain fuzz totals: %llu inputs (the largest %zu bytes), %llu calls, %llu process calls, "
              "%llu frames drawn (%llu in \"Person\" scope, %llu with debris), %llu instances, "
              "%llu object checks, at most %d GL objects alive\n",
              static_cast<unsigned long long>(f.inputs), f.largestInput, static_cast<unsigned long long>(f.calls),
              static_cast<unsigned long long>(f.processCalls), static_cast<unsigned long long>(f.framesDrawn),
              static_cast<unsigned long long>(f.personFrames), static_cast<unsigned long long>(f.debrisFrames),
              static_cast<unsigned long long>(f.instances),
              static_cast<unsigned long long>(f.objectChecks), f.peakLiveObjects);
  std::fflush(stdout);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Prepare must succeed before any input is fuzzed; exiting here stops libFuzzer before its first
  // input.
  if (!fxfuzz::Prepare()) {
    std::fprintf(stderr, "no OpenGL context or no plugin\n");
    std::exit(1);
  }
  // Registered only after Prepare succeeds, so the totals are printed only for a run that could
  // fuzz.
  std::atexit(PrintTotals);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The result is ignored and 0 is always returned, so libFuzzer keeps every input it generates.
  fxfuzz::Run(data, size);
  return 0;
}
