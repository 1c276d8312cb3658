#pragma once
// Wall-clock seconds since the Unix epoch, behind an interface so that idle sweeps
// and expiry can be tested without waiting.

#include <memory>

namespace corvane::mailrun {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() = 0;
};

class SystemClock final : public Clock {
 public:
  double now() override;
};

// A clock that only moves when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(double start = 0) : now_(start) {}
  double now() override { return now_; }
  void set(double t) { now_ = t; }
  void advance(double seconds) { now_ += seconds; }

 private:
  double now_;
};

}  // namespace corvane::mailrun
