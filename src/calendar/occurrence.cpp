#include "calendar/occurrence.hpp"

#include <algorithm>

#include "calendar/pytext.hpp"

namespace corvane::calendar {
namespace {

constexpr std::int64_t kMinIntervalMicros = 60 * LocalDateTime::kMicrosPerSecond;

// The candidate on the base day at hour:minute:00, moved to the next day when it is
// not later than the base time. Throws for a time outside the clock.
std::optional<LocalDateTime> first_candidate(const LocalDateTime& from, const ClockFields& t) {
  if (t.hour < 0 || t.hour > 23) throw InvalidClockTime("hour must be in 0..23");
  if (t.minute < 0 || t.minute > 59) throw InvalidClockTime("minute must be in 0..59");
  const LocalDateTime candidate = from.at_time(static_cast<int>(t.hour), static_cast<int>(t.minute));
  if (candidate > from) return candidate;
  return candidate.plus_days(1);
}

bool listed(const std::vector<std::int64_t>& days, std::int64_t day) {
  return std::find(days.begin(), days.end(), day) != days.end();
}

std::optional<LocalDateTime> next_weekday(std::optional<LocalDateTime> candidate) {
  while (candidate && candidate->weekday() > 4) candidate = candidate->plus_days(1);
  return candidate;
}

std::optional<LocalDateTime> next_weekly(std::optional<LocalDateTime> candidate,
                                         const std::vector<std::int64_t>& weekdays) {
  // Eight tries cover a whole week from any start; a list naming no real day misses all.
  for (int i = 0; i < 8 && candidate; ++i) {
    if (listed(weekdays, candidate->weekday())) return candidate;
    candidate = candidate->plus_days(1);
  }
  return std::nullopt;
}

std::optional<LocalDateTime> next_monthly(const LocalDateTime& from, const ClockFields& t,
                                          std::vector<std::int64_t> days) {
  std::sort(days.begin(), days.end());
  for (int offset = 0; offset <= 12; ++offset) {
    const int index = from.month() - 1 + offset;
    const int year = from.year() + index / 12;
    const int month = index % 12 + 1;
    for (const std::int64_t day : days) {
      if (day < 1 || day > 31 || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59) {
        continue;
      }
      // from_fields refuses a day the month lacks (31 April, 29 February of a common year).
      const auto candidate = LocalDateTime::from_fields(year, month, static_cast<int>(day), static_cast<int>(t.hour),
                                                        static_cast<int>(t.minute));
      if (candidate && *candidate > from) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ClockFields> read_trigger_fields(std::string_view target_time) {
  const auto fields = pytext::split(target_time, ':');
  if (fields.size() < 2) return std::nullopt;
  const auto hour = pytext::parse_int(fields[0]);
  const auto minute = pytext::parse_int(fields[1]);
  if (!hour || !minute) return std::nullopt;
  return ClockFields{*hour, *minute};
}

std::optional<LocalDateTime> interval_after(const LocalDateTime& from, std::optional<std::int64_t> interval_micros) {
  if (!interval_micros || *interval_micros < kMinIntervalMicros) return std::nullopt;
  return from.plus_micros(*interval_micros);
}

std::optional<LocalDateTime> next_occurrence(const OccurrenceQuery& q) {
  // Every mode needs a readable time, the interval included.
  const auto time = read_trigger_fields(q.target_time);
  if (!time) return std::nullopt;
  const std::string_view mode = q.mode;
  if (mode == "once" || mode == "daily") return first_candidate(q.from, *time);
  if (mode == "weekdays") return next_weekday(first_candidate(q.from, *time));
  if (mode == "weekly") {
    if (!q.weekdays || q.weekdays->empty()) return std::nullopt;
    return next_weekly(first_candidate(q.from, *time), *q.weekdays);
  }
  if (mode == "monthly") {
    if (!q.month_days || q.month_days->empty()) return std::nullopt;
    return next_monthly(q.from, *time, *q.month_days);
  }
  if (mode == "interval") return interval_after(q.from, q.interval_micros);
  return std::nullopt;
}

}  // namespace corvane::calendar
