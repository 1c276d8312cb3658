#pragma once
// The next trigger of a schedule in one of the six modes, from a base time. Pure:
// no state, no clock (the caller passes "now"), no log.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "calendar/local_time.hpp"

namespace corvane::calendar {

// A time of day that reads as numbers but lies outside the clock (24:00, 09:60) in a
// mode that needs it on the day itself; the host sees it as ValueError.
class InvalidClockTime : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct OccurrenceQuery {
  std::string_view mode;
  std::string_view target_time;
  std::optional<std::vector<std::int64_t>> weekdays;
  std::optional<std::vector<std::int64_t>> month_days;
  std::optional<std::int64_t> interval_micros;  // the interval, in microseconds
  LocalDateTime from;
};

// Strictly after `from`, or none when it cannot be computed (unknown mode, unreadable
// time, missing day list, interval under 60 s, beyond year 9999). Throws
// InvalidClockTime as described above.
std::optional<LocalDateTime> next_occurrence(const OccurrenceQuery& query);

// The interval rule alone: `from` plus the interval, none under 60 s or out of range.
std::optional<LocalDateTime> interval_after(const LocalDateTime& from, std::optional<std::int64_t> interval_micros);

// The first two ":"-separated fields of a trigger time read as int() reads them
// (a seconds field is ignored); none when there are fewer or one is no number. The
// values are not range-checked.
struct ClockFields {
  std::int64_t hour;
  std::int64_t minute;
};
std::optional<ClockFields> read_trigger_fields(std::string_view target_time);

}  // namespace corvane::calendar
