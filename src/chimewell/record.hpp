#pragma once
// The parts of an alarm record that the engine, the restore and the skill reason
// about, in plain C++ types. The record itself stays the host's map: the binding reads
// these fields out of it (with each reader's default) and writes the changes back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "calendar/local_time.hpp"

namespace corvane::chimewell {

using calendar::LocalDateTime;

// What the calendar needs of an alarm. A field that the map holds with a value of the
// wrong kind (a number for `mode`, a text for `weekdays`) is kept as "unreadable":
// it gives no trigger time instead of an error.
struct AlarmSchedule {
  std::optional<std::string> mode = "once";   // none: not a text
  std::optional<std::string> time = "09:00";  // none: not a text
  std::optional<std::vector<std::int64_t>> weekdays;
  std::optional<std::vector<std::int64_t>> month_days;
  std::optional<std::int64_t> interval_seconds;
};

// Modes that fire again after their first firing.
bool is_recurring(std::string_view mode);

// The calendar's next trigger strictly after `from`, none when there is none.
// Throws calendar::InvalidClockTime for a time of day outside the clock.
std::optional<LocalDateTime> next_trigger(const AlarmSchedule& schedule, const LocalDateTime& from);

// A stored time as the engine compares it with the naive local clock: ISO text
// without a zone. A zoned text cannot be compared and counts as unreadable.
std::optional<LocalDateTime> read_stored_time(std::string_view text);

// "alm_" + Unix seconds + "_" + six lower-case hexadecimal digits.
std::string make_alarm_id(std::int64_t unix_seconds, std::string_view random_hex);

// One field to write, in the map the engine holds and through the storage update.
using FieldValue = std::variant<bool, std::int64_t, std::string>;
struct FieldChange {
  std::string_view field;
  FieldValue value;
  friend bool operator==(const FieldChange&, const FieldChange&) = default;
};
using Changes = std::vector<FieldChange>;

// n + 1 without leaving the 64-bit range (stored counts come from anywhere).
std::int64_t plus_one(std::int64_t n);

}  // namespace corvane::chimewell
