// Schedule strings and day lists come from users, agents and the host's web API: every
// text must read without a crash, and what it reads to must give a next trigger that
// keeps the calendar's promises (strictly later than the base time, on an allowed day).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "calendar/days.hpp"
#include "calendar/occurrence.hpp"
#include "calendar/schedule.hpp"

using namespace corvane::calendar;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::int64_t> widen(const std::vector<int>& days) {
  return std::vector<std::int64_t>(days.begin(), days.end());
}

void next_from(const Schedule& s, const LocalDateTime& from) {
  OccurrenceQuery q;
  q.mode = s.mode;
  q.target_time = s.target_time;
  q.weekdays = widen(s.weekdays);
  q.month_days = widen(s.month_days);
  if (s.interval_seconds < INT64_MAX / LocalDateTime::kMicrosPerSecond) {
    q.interval_micros = s.interval_seconds * LocalDateTime::kMicrosPerSecond;
  }
  q.from = from;
  try {
    const auto next = next_occurrence(q);
    if (!next) return;
    check(*next > from);
    if (s.mode == "weekdays") check(next->weekday() <= 4);
    if (s.mode == "weekly") {
      bool listed = false;
      for (int d : s.weekdays) listed = listed || d == next->weekday();
      check(listed);
    }
    if (s.mode == "monthly") {
      bool listed = false;
      for (int d : s.month_days) listed = listed || d == next->day();
      check(listed);
    }
  } catch (const InvalidClockTime&) {
    // A time outside the clock in a day mode: the caller's error to report.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const Schedule s = parse_schedule_string(text);
  for (int d : s.weekdays) check(d >= 0 && d <= 6);
  for (int d : s.month_days) check(d >= 1 && d <= 31);
  for (int d : parse_weekdays(text)) check(d >= 0 && d <= 6);
  for (int d : parse_month_days(text)) check(d >= 1 && d <= 31);
  read_time_of_day(text);
  read_trigger_fields(text);

  // The base times include the ends of the date range, where a step may leave it.
  static const LocalDateTime bases[] = {*LocalDateTime::from_fields(2024, 2, 29, 9, 0, 0, 0),
                                        *LocalDateTime::from_fields(2023, 12, 31, 23, 59, 59, 999999),
                                        *LocalDateTime::from_fields(9999, 12, 31, 23, 59, 0, 0),
                                        *LocalDateTime::from_fields(1, 1, 1, 0, 0, 0, 0)};
  for (const auto& from : bases) next_from(s, from);

  // The raw text as a time of day in every mode, with the text's own day lists.
  Schedule raw;
  raw.target_time = std::string(text);
  raw.weekdays = parse_weekdays(text);
  raw.month_days = parse_month_days(text);
  raw.interval_seconds = 3600;
  for (const char* mode : {"once", "daily", "weekdays", "weekly", "monthly", "interval"}) {
    raw.mode = mode;
    next_from(raw, bases[0]);
  }
  return 0;
}
