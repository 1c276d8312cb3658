#pragma once
// "Now", behind an interface so that expiry, idle sweeps and timers can be tested
// against a clock that only moves when told to.

namespace corvane {

// Wall-clock seconds since the Unix epoch, with fractions (as time.time()).
double wall_seconds();
// Seconds on a clock that never jumps (as time.monotonic()).
double monotonic_seconds();

class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() = 0;  // seconds since the Unix epoch
};

class SystemClock final : public Clock {
 public:
  double now() override { return wall_seconds(); }
};

class ManualClock final : public Clock {
 public:
  explicit ManualClock(double start = 0) : now_(start) {}
  double now() override { return now_; }
  void set(double t) { now_ = t; }
  void advance(double seconds) { now_ += seconds; }

 private:
  double now_;
};

}  // namespace corvane
