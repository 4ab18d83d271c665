// A short seeded run of the plugMain fuzzer: the same decoding as the libFuzzer target and the
// random driver, on inputs from a fixed seed, so that every ordinary test run tries some hostile
// call sequences.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/fuzz/PlugMainFuzz.h"

namespace {

std::string g_firstFailure;
void Record(const std::string& what) {
  if (g_firstFailure.empty()) g_firstFailure = what;
}

TEST(PlugMainFuzz, SeededCallSequencesKeepEveryRule) {
  if (!fxfuzz::Prepare()) GTEST_SKIP() << "no OpenGL context or no plugin";
  fxfuzz::SetFailureHandler(Record);
  std::mt19937_64 rng(20261213);
  std::vector<uint8_t> input;
  for (int run = 0; run < 8 && g_firstFailure.empty(); ++run) {
    input.resize(256 + rng() % 768);
    for (uint8_t& byte : input) byte = static_cast<uint8_t>(rng());
    fxfuzz::Run(input.data(), input.size());
  }
  fxfuzz::SetFailureHandler(nullptr);
  EXPECT_EQ(g_firstFailure, "");
  const fxfuzz::Figures& f = fxfuzz::Totals();
  EXPECT_GT(f.framesDrawn, 0u);
  EXPECT_GT(f.objectChecks, 0u);
  std::printf("fuzzed %llu calls, %llu process calls, %llu frames drawn, %llu instances\n",
              static_cast<unsigned long long>(f.calls), static_cast<unsigned long long>(f.processCalls),
              static_cast<unsigned long long>(f.framesDrawn), static_cast<unsigned long long>(f.instances));
  fxfuzz::Finish();
}

}  // namespace
