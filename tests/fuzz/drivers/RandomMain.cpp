// The plugMain fuzzer for compilers without libFuzzer: random inputs from a seed, decoded as the
// libFuzzer target decodes them, for a number of seconds or inputs.
//
//   fx_plugmain_fuzz_random [--seconds N] [--inputs N] [--seed N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "tests/fuzz/PlugMainFuzz.h"

int main(int argc, char** argv) {
  double seconds = 60.0;
  // A value of -1 means no input limit, and the loop then stops on the --seconds budget instead.
  long long inputs = -1;
  unsigned long long seed = 1;
  // Options are read in pairs, so a last option without a value is skipped silently. Any unknown
  // option prints usage and exits with 2.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--inputs")) inputs = std::atoll(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
    else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--inputs N] [--seed N]\n", argv[0]);
      return 2;
    }
  }
  if (!fxfuzz::Prepare()) {
    std::fprintf(stderr, "no OpenGL context or no plugin\n");
    return 1;
  }
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> input;
  const auto start = std::chrono::steady_clock::now();
  long long n = 0;
  // With --inputs given, the count alone ends the run and --seconds is ignored. Without it, the
  // elapsed time is checked before each input.
  for (; inputs < 0 || n < inputs; ++n) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (inputs < 0 && elapsed >= seconds) break;
    // Each input is 64 to 2111 bytes long (64 plus 0..2047), and its bytes come from the same
    // generator. One seed therefore reproduces the whole sequence of inputs.
    input.resize(64 + rng() % 2048);
    for (uint8_t& byte : input) byte = static_cast<uint8_t>(rng());
    fxfuzz::Run(input.data(), input.size());
  }
  const fxfuzz::Figures& f = fxfuzz::Totals();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Both rates divide by at least 1 ms, so a run that ends at once does not divide by zero.
  std::printf("seed %llu: %lld inputs (%.1f a second), %llu calls, %llu process calls, %llu frames drawn "
              "(%.1f a second; %llu in \"Person\" scope, %llu with debris), %llu instances, "
              "%llu object checks, at most %d GL objects alive\n",
              seed, n, n / std::max(elapsed, 1e-3), static_cast<unsigned long long>(f.calls),
              static_cast<unsigned long long>(f.processCalls), static_cast<unsigned long long>(f.framesDrawn),
              f.framesDrawn / std::max(elapsed, 1e-3), static_cast<unsigned long long>(f.personFrames),
              static_cast<unsigned long long>(f.debrisFrames), static_cast<unsigned long long>(f.instances),
              static_cast<unsigned long long>(f.objectChecks), f.peakLiveObjects);
  // Finish is called only after the totals have been read and printed.
  fxfuzz::Finish();
  return 0;
}
