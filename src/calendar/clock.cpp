#include "calendar/clock.hpp"

#include <chrono>
#include <ctime>

namespace corvane::calendar {
namespace {

// Days from 0001-01-01 to 1970-01-01.
const std::int64_t kUnixEpochDays = days_from_civil(1970, 1, 1);

std::optional<LocalDateTime> local_fields(std::int64_t unix_seconds, int microsecond) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  // A leap second shows as :60; the host's clock folds it into :59.
  return LocalDateTime::from_fields(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                    tm.tm_sec > 59 ? 59 : tm.tm_sec, microsecond);
}

}  // namespace

LocalDateTime SystemClock::now() {
  using namespace std::chrono;
  const std::int64_t micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  const std::int64_t seconds = floor_div(micros, 1'000'000);
  const int fraction = static_cast<int>(micros - seconds * 1'000'000);
  // The zone rules change only on whole seconds: one conversion per second will do.
  thread_local std::int64_t cached_second = INT64_MIN;
  thread_local LocalDateTime cached;
  if (seconds != cached_second) {
    auto local = local_fields(seconds, 0);
    if (!local) return LocalDateTime();
    cached = *local;
    cached_second = seconds;
  }
  return cached.at_time(cached.hour(), cached.minute(), cached.second(), fraction);
}

std::optional<LocalDateTime> SystemClock::local_from_utc(const LocalDateTime& utc) {
  const std::int64_t micros = utc.micros() - kUnixEpochDays * LocalDateTime::kMicrosPerDay;
  const std::int64_t seconds = floor_div(micros, 1'000'000);
  return local_fields(seconds, static_cast<int>(micros - seconds * 1'000'000));
}

std::optional<LocalDateTime> to_local(Clock& clock, const LocalDateTime& wall,
                                      std::optional<std::int64_t> offset_micros) {
  if (!offset_micros) return wall;
  auto utc = wall.plus_micros(-*offset_micros);
  if (!utc) return std::nullopt;
  return clock.local_from_utc(*utc);
}

}  // namespace corvane::calendar
