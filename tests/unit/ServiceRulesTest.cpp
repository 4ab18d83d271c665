// Sizes and clocks of the echo history, the pre-pass and the state passes, at output sizes too
// large to render in a test.
#include <gtest/gtest.h>

#include <string>

#include "fields/Services.h"

namespace {

TEST(ServiceRules, EchoAndStateSizeFollowTheHostUpTo1920x1080Pixels) {
  struct Case {
    int hostW, hostH;
    float scale;
    int w, h;
  };
  const Case cases[] = {
      {1920, 1080, 0.5f, 960, 540},     // history default
      {1920, 1080, 1.f, 1920, 1080},    // state default, exactly at the cap
      {3840, 2160, 1.f, 1920, 1080},    // four times the cap: both sides halved
      {3840, 2160, 0.5f, 1920, 1080},
      {4096, 2160, 1.f, 1982, 1045},    // scaled down by sqrt, truncated
      {2000, 1100, 1.f, 1941, 1067},
      {63, 35, 0.5f, 32, 18},           // halves round away from zero
      {10, 10, 0.5f, 8, 8},             // never below 8
      {0, 0, 0.5f, 8, 8},
      {16384, 16, 1.f, 16384, 16},      // under the cap in pixels, so left alone
      {16384, 16384, 0.5f, 1440, 1440},
      {100000, 30, 1.f, 83138, 24},
      {2000000, 2, 1.f, 720000, 8},  // a strip: the short side stays at 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hostW) + "x" + std::to_string(c.hostH) + " scale " + std::to_string(c.scale));
    int w = 0, h = 0;
    fx::CappedSizeFor(c.hostW, c.hostH, c.scale, &w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

TEST(ServiceRules, PreSize) {
  struct Case {
    const char* name;
    int rw, rh;
    float unclampedRH, scale;
    double budget;
    int fixedW, fixedH;
    int w, h;
  };
  const Case cases[] = {
      // Tall renders keep at least 720 lines: 1080 at 0.5 becomes s = 2/3, 1280 x 720 within budget.
      {"1080 tall at 0.5", 1920, 1080, 1080.f, 0.5f, 1036800.0, 0, 0, 1280, 720},
      {"1440 tall at 0.5", 2560, 1440, 1440.f, 0.5f, 1036800.0, 0, 0, 1280, 720},
      {"2160 tall at 0.25", 3840, 2160, 2160.f, 0.25f, 1036800.0, 0, 0, 1280, 720},
      // Renders of 720 lines or fewer are never reduced.
      {"1066x600", 1066, 600, 600.f, 0.5f, 1036800.0, 0, 0, 1066, 600},
      {"1280x720", 1280, 720, 720.f, 0.5f, 1036800.0, 0, 0, 1280, 720},
      {"64x36 scale 2", 64, 36, 36.f, 2.f, 1036800.0, 0, 0, 128, 72},
      // Over the budget: both sides scaled by the square root, truncated.
      {"3840x1080 wide", 3840, 1080, 1080.f, 0.5f, 1036800.0, 0, 0, 1920, 540},
      {"2160 tall at 1", 3840, 2160, 2160.f, 1.f, 1036800.0, 0, 0, 1357, 763},
      // The budget is never taken below 4096 pixels, and no side below 8.
      {"tiny budget", 640, 480, 480.f, 0.5f, 10.0, 0, 0, 73, 55},
      {"strip", 4000, 16, 16.f, 0.5f, 4096.0, 0, 0, 1011, 8},
      // A render rounded down to 720 lines from 720.4 still counts as tall.
      {"720.4 unclamped", 1280, 720, 720.4f, 0.5f, 1036800.0, 0, 0, 1280, 720},
      // A fixed size replaces everything.
      {"fixed", 1920, 1080, 1080.f, 0.5f, 1036800.0, 256, 128, 256, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int w = 0, h = 0;
    fx::PreSizeFor(c.rw, c.rh, c.unclampedRH, c.scale, c.budget, c.fixedW, c.fixedH, &w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

TEST(ServiceRules, EchoRefillAndRingOrder) {
  // Refill: no capture yet, time backwards, a jump above 1.5 s, or a set just made.
  EXPECT_TRUE(fx::EchoFullRefill(-1.0, 5.0, false));
  EXPECT_TRUE(fx::EchoFullRefill(5.0, 4.9, false));
  EXPECT_TRUE(fx::EchoFullRefill(5.0, 6.6, false));
  EXPECT_TRUE(fx::EchoFullRefill(5.0, 5.1, true));
  EXPECT_FALSE(fx::EchoFullRefill(5.0, 6.5, false));
  EXPECT_FALSE(fx::EchoFullRefill(5.0, 5.0, false));

  // Newest first from the slot before `next`; indices past the oldest repeat the oldest.
  struct Case {
    int next, count;
    int slots[4];
  };
  const Case cases[] = {
      {0, 3, {2, 1, 0, 0}}, {1, 3, {0, 2, 1, 1}}, {2, 4, {1, 0, 3, 2}},
      {0, 1, {0, 0, 0, 0}}, {1, 2, {0, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(fx::EchoSlotFor(c.next, i, c.count), c.slots[i])
          << "next " << c.next << " count " << c.count << " echo " << i;
    }
  }
}

TEST(ServiceRules, StateClockKeepsWithinOneSecond) {
  struct Case {
    double last, now;
    bool keep;
    float step;
  };
  const Case cases[] = {
      {10.0, 10.05, true, 0.05f},
      {10.0, 10.0, true, 1.f / 240.f},   // no time passed: the smallest step
      {10.0, 10.5, true, 1.f / 15.f},    // long frame: the largest step
      {10.0, 11.0, true, 1.f / 15.f},    // exactly one second is still kept
      {10.0, 11.01, false, 1.f / 60.f},  // a gap
      {10.0, 9.9, false, 1.f / 60.f},    // time going backwards
      {-1.0, 10.0, false, 1.f / 60.f},   // no last time
  };
  for (const Case& c : cases) {
    double last = c.last;
    float step = 0.f;
    EXPECT_EQ(fx::StateClock(&last, c.now, &step), c.keep) << c.last << " -> " << c.now;
    EXPECT_FLOAT_EQ(step, c.step) << c.last << " -> " << c.now;
    EXPECT_EQ(last, c.now);
  }
}

}  // namespace
