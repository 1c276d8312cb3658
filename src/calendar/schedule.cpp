#include "calendar/schedule.hpp"

#include "calendar/days.hpp"
#include "calendar/pytext.hpp"
#include "common/utf8.hpp"

namespace corvane::calendar {
namespace {

// An interval field: white space, then any trailing "s"/"S" (the older "3600s"
// form), removed; none when nothing usable is left.
std::optional<std::int64_t> interval_field(std::string_view field, bool* is_number) {
  std::string_view body = utf8::trim(field);
  while (!body.empty() && (body.back() == 's' || body.back() == 'S')) body.remove_suffix(1);
  const auto value = body.empty() ? std::nullopt : pytext::parse_int(body);
  if (is_number) *is_number = value.has_value();
  return value;
}

Schedule interval_schedule(std::string_view text) {
  const auto fields = pytext::split(text, ':');
  Schedule s;
  s.mode = pytext::lower(fields[0]);
  s.target_time.clear();
  // The last field holding a number of at least 60 wins (interval:120:7200 is 7200).
  for (std::size_t i = fields.size(); i-- > 1;) {
    const auto value = interval_field(fields[i], nullptr);
    if (value && *value >= 60) {
      s.interval_seconds = *value;
      return s;
    }
  }
  // No usable number: a second field that is no number at all ("interval:",
  // "interval:abc") means the default hour; a number below 60 stays refused.
  if (fields.size() >= 2) {
    bool is_number = false;
    interval_field(fields[1], &is_number);
    if (!is_number) s.interval_seconds = 3600;
  }
  return s;
}

bool is_day_mode(std::string_view mode) {
  return mode == "once" || mode == "daily" || mode == "weekdays" || mode == "weekly" || mode == "monthly";
}

}  // namespace

Schedule parse_schedule_string(std::string_view raw) {
  if (raw.empty()) return {};
  const std::string_view text = utf8::trim(raw);
  // Lower case maps code point by code point, so the first eight decide the prefix.
  if (pytext::lower(pytext::first_chars(text, 8)).starts_with("interval")) {
    return interval_schedule(text);
  }

  const auto fields = pytext::split(text, ':');
  if (fields.size() < 2) return {};
  Schedule s;
  s.mode = pytext::lower(fields[0]);
  if (!is_day_mode(s.mode)) return {};
  if (fields.size() >= 3) {
    s.target_time = std::string(fields[1]) + ":" + std::string(fields[2]);
    if (fields.size() >= 4) {
      if (s.mode == "weekly") s.weekdays = parse_weekdays(fields[3]);
      if (s.mode == "monthly") s.month_days = parse_month_days(fields[3]);
    }
  } else {
    s.target_time = fields[1].empty() ? std::string("09:00") : std::string(fields[1]);
  }
  return s;
}

std::optional<TimeOfDay> read_time_of_day(std::string_view target_time) {
  const auto parts = pytext::split(target_time, ':');
  if (parts.size() != 2) return std::nullopt;
  const auto hour = pytext::parse_int(parts[0]);
  const auto minute = pytext::parse_int(parts[1]);
  if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59) {
    return std::nullopt;
  }
  return TimeOfDay{static_cast<int>(*hour), static_cast<int>(*minute)};
}

}  // namespace corvane::calendar
