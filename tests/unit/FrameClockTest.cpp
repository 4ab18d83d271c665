// Host time in whatever unit the host sends it, and the two clock rules handed to the shaders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "effects/CellMarker.h"
#include "host/FrameClock.h"

namespace {
using ffglqs::FrameClock;
using ffglqs::HostTime;

enum Unit { kUnusable, kMillis, kSeconds };

// One value from the host and what must hold right after it.
struct Step {
  double raw;
  Unit unit;
  double seconds;  // expected Seconds(); 0 while unusable
};

struct HostCase {
  const char* name;
  std::vector<Step> steps;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::vector<Step> Regular(double start, double step, int count, Unit unit, double toSeconds) {
  std::vector<Step> out;
  for (int i = 0; i < count; ++i) {
    const double raw = start + step * i;
    out.push_back({raw, i == 0 ? kUnusable : unit, i == 0 ? 0.0 : raw * toSeconds});
  }
  return out;
}

std::vector<HostCase> HostCases() {
  std::vector<HostCase> cases;
  // The dominant host: milliseconds at 60 fps, values as seen in a real host log.
  cases.push_back({"millisecond host",
                   {{57945.2, kUnusable, 0.0},
                    {57961.9, kMillis, 57.9619},
                    {57978.5, kMillis, 57.9785},
                    {58101.1, kMillis, 58.1011}}});
  cases.push_back({"seconds host", Regular(10.0, 1.0 / 60.0, 6, kSeconds, 1.0)});
  // Offline renderers step the host's timeline at the project rate, whatever the wall clock does.
  cases.push_back({"offline, milliseconds, 24 fps", Regular(0.0, 1000.0 / 24.0, 8, kMillis, 0.001)});
  cases.push_back({"offline, milliseconds, 240 fps", Regular(500.0, 1000.0 / 240.0, 8, kMillis, 0.001)});
  cases.push_back({"offline, seconds, 24 fps", Regular(3.0, 1.0 / 24.0, 8, kSeconds, 1.0)});
  cases.push_back({"offline, seconds, 240 fps", Regular(0.0, 1.0 / 240.0, 8, kSeconds, 1.0)});
  // A seconds host that stalls for 2.5 s once keeps being read as seconds, at the stall and after.
  cases.push_back({"seconds host with one stall",
                   {{1.0, kUnusable, 0.0},
                    {1.0 + 1 / 60.0, kSeconds, 1.0 + 1 / 60.0},
                    {1.0 + 2 / 60.0, kSeconds, 1.0 + 2 / 60.0},
                    {3.5, kSeconds, 3.5},
                    {3.5 + 1 / 60.0, kSeconds, 3.5 + 1 / 60.0},
                    {3.5 + 2 / 60.0, kSeconds, 3.5 + 2 / 60.0}}});
  cases.push_back({"seconds host stalling on its second step",
                   {{1.0, kUnusable, 0.0},
                    {1.0 + 1 / 60.0, kSeconds, 1.0 + 1 / 60.0},
                    {3.0, kSeconds, 3.0},
                    {3.0 + 1 / 60.0, kSeconds, 3.0 + 1 / 60.0}}});
  // A long run of regular steps with one stall in the middle of the window.
  {
    std::vector<Step> s = Regular(100.0, 1.0 / 30.0, 10, kSeconds, 1.0);
    s.push_back({104.0, kSeconds, 104.0});
    for (int i = 1; i <= 6; ++i) s.push_back({104.0 + i / 30.0, kSeconds, 104.0 + i / 30.0});
    cases.push_back({"seconds host, stall after a long run", s});
  }
  // Loops and seeks: time going back keeps the unit already decided.
  cases.push_back({"millisecond host going back",
                   {{5000.0, kUnusable, 0.0},
                    {5016.7, kMillis, 5.0167},
                    {5033.3, kMillis, 5.0333},
                    {100.0, kMillis, 0.1},
                    {116.7, kMillis, 0.1167}}});
  cases.push_back({"seconds host going back",
                   {{5.0, kUnusable, 0.0},
                    {5.0 + 1 / 60.0, kSeconds, 5.0 + 1 / 60.0},
                    {1.0, kSeconds, 1.0},
                    {1.0 + 1 / 60.0, kSeconds, 1.0 + 1 / 60.0}}});
  // Until a step forward there is nothing to judge by.
  cases.push_back({"backwards and standing still before any forward step",
                   {{10.0, kUnusable, 0.0},
                    {5.0, kUnusable, 0.0},
                    {5.0, kUnusable, 0.0},
                    {5.0 + 1 / 60.0, kSeconds, 5.0 + 1 / 60.0}}});
  cases.push_back({"values that are not numbers are ignored",
                   {{kNaN, kUnusable, 0.0},
                    {2.0, kUnusable, 0.0},
                    {kInf, kUnusable, 0.0},
                    {-kInf, kUnusable, 0.0},
                    {2.0 + 1 / 60.0, kSeconds, 2.0 + 1 / 60.0},
                    {kNaN, kSeconds, 2.0 + 1 / 60.0}}});
  return cases;
}

TEST(HostTime, UnitIsJudgedFromTheHostsOwnSteps) {
  for (const HostCase& c : HostCases()) {
    SCOPED_TRACE(c.name);
    HostTime t;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("after value " + std::to_string(i) + " = " + std::to_string(s.raw));
      t.Set(s.raw);
      ASSERT_EQ(t.Usable(), s.unit != kUnusable);
      if (s.unit != kUnusable) {
        EXPECT_EQ(t.IsMilliseconds(), s.unit == kMillis);
      }
      EXPECT_NEAR(t.Seconds(), s.seconds, 1e-9);
    }
  }
}

TEST(HostTime, HostThatNeverSendsTime) {
  HostTime t;
  EXPECT_FALSE(t.Usable());
  EXPECT_EQ(t.Seconds(), 0.0);
}

// Each instance judges its own host: two hosts (or one host's two kinds of layer) may disagree.
TEST(HostTime, EachInstanceDecidesForItself) {
  XEMA_CellMarker millis, seconds, silent;
  for (int i = 0; i < 3; ++i) {
    millis.SetTime(57945.2 + 16.7 * i);
    seconds.SetTime(57.9452 + 0.0167 * i);
  }
  EXPECT_TRUE(millis.HostTimeUsable());
  EXPECT_NEAR(millis.GetHostTime(), 57.9786, 1e-9);
  EXPECT_TRUE(seconds.HostTimeUsable());
  EXPECT_NEAR(seconds.GetHostTime(), 57.9786, 1e-9);
  EXPECT_FALSE(silent.HostTimeUsable());
  EXPECT_EQ(silent.GetHostTime(), 0.0);
}

// The demo clock, rule by rule. Each case runs its host times through one clock.
struct DemoStep {
  double hostSeconds;
  float time, deltaTime;
};

TEST(FrameClock, DemoClockRules) {
  struct Case {
    const char* name;
    std::vector<DemoStep> steps;
  };
  const double wrap = 4096.0;
  const Case cases[] = {
      {"host never sends time", {{0.0, 0.f, 0.f}, {0.0, 0.f, 0.f}, {0.0, 0.f, 0.f}}},
      {"reduced by 4096 s; the first step is limited to 0.25",
       {{3 * wrap + 4.5, 4.5f, 0.25f}, {3 * wrap + 4.75, 4.75f, 0.25f}}},
      {"crossing a multiple of 4096 s gives a small time and no step",
       {{wrap - 0.1, static_cast<float>(wrap - 0.1), 0.25f}, {wrap + 0.05, 0.05f, 0.f},
        {wrap + 0.1, 0.1f, 0.05f}}},
      {"a jump forward of 10 s is limited to 0.25 s",
       {{100.0, 100.f, 0.25f}, {100.5, 100.5f, 0.25f}, {110.5, 110.5f, 0.25f}}},
      {"time going back gives no step",
       {{100.0, 100.f, 0.25f}, {99.0, 99.f, 0.f}, {99.02, 99.02f, 0.02f}}},
      {"a negative host time keeps its sign", {{-wrap - 4.5, -4.5f, 0.f}, {-4.0, -4.f, 0.25f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameClock clock;
    for (const DemoStep& s : c.steps) {
      clock.UpdateDemo(s.hostSeconds);
      EXPECT_NEAR(clock.time, s.time, 1e-3) << "host " << s.hostSeconds;
      EXPECT_NEAR(clock.deltaTime, s.deltaTime, 1e-3) << "host " << s.hostSeconds;
      EXPECT_GE(clock.deltaTime, 0.f);
      EXPECT_LE(clock.deltaTime, 0.25f);
    }
  }
}

TEST(FrameClock, NormalClockFollowsTheWallClockUnclamped) {
  FrameClock clock;
  const int64_t start = 1700000000LL * 1000000000LL;
  clock.startNanos = start;
  // The first frame measures from construction.
  clock.UpdateNormal(start + 1500000000LL);
  EXPECT_NEAR(clock.time, 1.5f, 1e-4);
  EXPECT_NEAR(clock.deltaTime, 1.5f, 1e-4);
  clock.UpdateNormal(start + 1516666667LL);
  EXPECT_NEAR(clock.deltaTime, 1.f / 60.f, 1e-4);
  // The computer's clock set back by one second: one negative step, not clamped.
  clock.UpdateNormal(start + 516666667LL);
  EXPECT_NEAR(clock.time, 0.5166667f, 1e-4);
  EXPECT_NEAR(clock.deltaTime, -1.f, 1e-4);
  clock.UpdateNormal(start + 533333333LL);
  EXPECT_NEAR(clock.deltaTime, 1.f / 60.f, 1e-4);
}

TEST(FrameClock, FrameCountsCallsAndTheDemoSwitchIsReadOnce) {
  FrameClock clock;
  clock.startNanos = 0;
  clock.Update(0.0);
  EXPECT_EQ(clock.frame, 1);
  clock.Update(0.0);
  EXPECT_EQ(clock.frame, 2);

  const bool first = FrameClock::DemoClockOn();
  if (first) {
    unsetenv("FX_DEMO_CLOCK");
  } else {
    setenv("FX_DEMO_CLOCK", "0", 1);  // any value, "0" too, would switch it on at load
  }
  EXPECT_EQ(FrameClock::DemoClockOn(), first);
  if (first) {
    setenv("FX_DEMO_CLOCK", "1", 1);
  } else {
    unsetenv("FX_DEMO_CLOCK");
  }
}

}  // namespace
