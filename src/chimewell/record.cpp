#include "chimewell/record.hpp"

#include <limits>

#include "calendar/iso.hpp"
#include "calendar/occurrence.hpp"

namespace corvane::chimewell {

bool is_recurring(std::string_view mode) {
  return mode == "daily" || mode == "weekdays" || mode == "weekly" || mode == "monthly" || mode == "interval";
}

std::optional<LocalDateTime> next_trigger(const AlarmSchedule& s, const LocalDateTime& from) {
  if (!s.mode || !s.time) return std::nullopt;
  calendar::OccurrenceQuery q;
  q.mode = *s.mode;
  q.target_time = *s.time;
  q.weekdays = s.weekdays;
  q.month_days = s.month_days;
  if (s.interval_seconds) {
    // Intervals past any reachable date are held at the range's end: no next time.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / LocalDateTime::kMicrosPerSecond;
    const std::int64_t seconds = *s.interval_seconds;
    q.interval_micros = seconds > kLimit    ? std::numeric_limits<std::int64_t>::max()
                        : seconds < -kLimit ? std::numeric_limits<std::int64_t>::min()
                                            : seconds * LocalDateTime::kMicrosPerSecond;
  }
  q.from = from;
  return calendar::next_occurrence(q);
}

std::optional<LocalDateTime> read_stored_time(std::string_view text) {
  const auto parsed = calendar::parse_iso_datetime(text);
  if (!parsed || parsed->offset_micros) return std::nullopt;
  return parsed->wall;
}

std::string make_alarm_id(std::int64_t unix_seconds, std::string_view random_hex) {
  std::string id = "alm_" + std::to_string(unix_seconds) + "_";
  id.append(random_hex.substr(0, 6));
  return id;
}

std::int64_t plus_one(std::int64_t n) { return n == std::numeric_limits<std::int64_t>::max() ? n : n + 1; }

}  // namespace corvane::chimewell
