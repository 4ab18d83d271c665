#include "host/FrameClock.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "host/Platform.h"

namespace ffglqs {

void HostTime::Set(double raw) {
  if (!std::isfinite(raw)) return;
  if (haveLast_) {
    const double step = raw - last_;
    if (step > 0.0) {
      steps_[stepNext_] = step;
      stepNext_ = (stepNext_ + 1) % kSteps;
      stepCount_ = std::min(stepCount_ + 1, kSteps);
      double sorted[kSteps];
      for (int i = 0; i < stepCount_; ++i) {  // insertion sort of at most five values
        int j = i;
        for (; j > 0 && sorted[j - 1] > steps_[i]; --j) sorted[j] = sorted[j - 1];
        sorted[j] = steps_[i];
      }
      // Median of the recent forward steps; for an even count the lower middle, so that one
      // long stall of a seconds host does not flip the decision.
      const double typical = sorted[(stepCount_ - 1) / 2];
      millis_ = typical >= 1.0;
      decided_ = true;
    }
  }
  last_ = raw;
  haveLast_ = true;
}

double HostTime::Seconds() const {
  if (!decided_) return 0.0;
  return millis_ ? last_ / 1000.0 : last_;
}

bool FrameClock::DemoClockOn() {
  static std::once_flag once;
  static bool on = false;
  std::call_once(once, [] { on = fxplatform::HasEnv("FX_DEMO_CLOCK"); });
  return on;
}

void FrameClock::Update(double hostSeconds) {
  frame++;
  if (DemoClockOn())
    UpdateDemo(hostSeconds);
  else
    UpdateNormal(fxplatform::WallClockNanos());
}

void FrameClock::UpdateDemo(double hostSeconds) {
  const float t = static_cast<float>(std::fmod(hostSeconds, 4096.0));
  float d = t - lastUpdate;
  if (d > 0.25f) d = 0.25f;
  if (!(d > 0.f)) d = 0.f;
  time = t;
  deltaTime = d;
  lastUpdate = t;
}

void FrameClock::UpdateNormal(int64_t nowNanos) {
  const float t = static_cast<float>(nowNanos - startNanos) / 1000000.f / 1000.f;
  deltaTime = t - lastUpdate;
  time = t;
  lastUpdate = t;
}

}  // namespace ffglqs
