#pragma once
// "Now" and the local time zone, behind an interface so that the timer and the alarms
// can be run against a controlled clock.

#include <optional>

#include "calendar/local_time.hpp"

namespace corvane::calendar {

class Clock {
 public:
  virtual ~Clock() = default;
  // The local wall-clock time.
  virtual LocalDateTime now() = 0;
  // The local wall-clock time at a moment given as UTC fields; none outside the range.
  virtual std::optional<LocalDateTime> local_from_utc(const LocalDateTime& utc) = 0;
};

// The machine's clock and time zone (the TZ rules the C library uses, as the
// interpreter's datetime.now() and astimezone() do).
class SystemClock final : public Clock {
 public:
  LocalDateTime now() override;
  std::optional<LocalDateTime> local_from_utc(const LocalDateTime& utc) override;
};

// Brings a stored time onto the local clock: a zoned time becomes the local wall-clock
// time of the same moment; a naive one is taken as it is.
std::optional<LocalDateTime> to_local(Clock& clock, const LocalDateTime& wall,
                                      std::optional<std::int64_t> offset_micros);

}  // namespace corvane::calendar
