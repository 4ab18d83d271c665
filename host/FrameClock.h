// The frame clock handed to every effect program (time, deltaTime, frame) and the host time in
// seconds, whatever unit the host sends it in.
#pragma once

#include <cstdint>

namespace ffglqs {

// Hosts disagree on the unit of FF_SET_TIME: some send seconds, the most common one sends
// milliseconds. No host renders at under one frame per second in a show, so the host's own
// forward steps tell the unit: a typical step of 1 or more is milliseconds, a smaller one
// seconds. The decision is made on the first forward step and checked again on every later one
// (the median of the last few steps), so offline renderers, which run slower or faster than
// real time, are judged right too. Until the first forward step the time is not usable.
class HostTime {
 public:
  void Set(double raw);
  bool Usable() const { return decided_; }
  bool IsMilliseconds() const { return millis_; }
  // Host time in seconds; 0 while not usable.
  double Seconds() const;

 private:
  static constexpr int kSteps = 5;
  double last_ = 0.0;
  bool haveLast_ = false;
  bool decided_ = false;
  bool millis_ = false;
  double steps_[kSteps] = {};
  int stepCount_ = 0;
  int stepNext_ = 0;
};

struct FrameClock {
  float time = 0.f;
  float deltaTime = 0.f;
  float lastUpdate = 0.f;
  int frame = 0;
  int64_t startNanos = 0;  // wall clock at construction

  // One update per host frame call. hostSeconds is used by the demo clock only.
  void Update(double hostSeconds);
  // Reads FX_DEMO_CLOCK on first use; the answer holds for the process.
  static bool DemoClockOn();
  // The two clock rules, for tests.
  void UpdateDemo(double hostSeconds);
  void UpdateNormal(int64_t nowNanos);
};

}  // namespace ffglqs
