#pragma once
// Naive local date-times (no zone), with the host's date range (years 1 to 9999) and
// microsecond resolution, and the text forms the stored records use.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::calendar {

// Division rounding toward negative infinity, as the calendar's arithmetic needs.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

bool is_leap_year(int year);
int days_in_month(int year, int month);

struct Date {
  int year = 1;
  int month = 1;
  int day = 1;
  friend auto operator<=>(const Date&, const Date&) = default;
  std::string text() const;  // "%Y-%m-%d"
};

class LocalDateTime {
 public:
  static constexpr int kMinYear = 1;
  static constexpr int kMaxYear = 9999;
  static constexpr std::int64_t kMicrosPerSecond = 1'000'000;
  static constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

  LocalDateTime() = default;  // 0001-01-01T00:00:00

  // None when a field is out of range, as the host's date type refuses it.
  static std::optional<LocalDateTime> from_fields(int year, int month, int day, int hour = 0, int minute = 0,
                                                  int second = 0, int microsecond = 0);
  // Microseconds since 0001-01-01T00:00:00; none outside the range.
  static std::optional<LocalDateTime> from_micros(std::int64_t micros);

  int year() const { return year_; }
  int month() const { return month_; }
  int day() const { return day_; }
  int hour() const { return hour_; }
  int minute() const { return minute_; }
  int second() const { return second_; }
  int microsecond() const { return microsecond_; }
  Date date() const { return {year_, month_, day_}; }
  int weekday() const;  // Monday 0 ... Sunday 6

  std::int64_t micros() const;  // since 0001-01-01T00:00:00

  // None when the result leaves the range.
  std::optional<LocalDateTime> plus_micros(std::int64_t delta) const;
  std::optional<LocalDateTime> plus_days(std::int64_t days) const;
  // The same day at another time of day (the fields must be valid).
  LocalDateTime at_time(int hour, int minute, int second = 0, int microsecond = 0) const;

  // "YYYY-MM-DDTHH:MM:SS", then ".ffffff" when the microseconds are not zero: the
  // form datetime.isoformat() writes.
  std::string iso_text() const;
  // The same with a space between date and time, as str(datetime) writes it.
  std::string str_text() const;
  std::string hms_text() const;  // "%H:%M:%S"
  std::string hm_text() const;   // "%H:%M"

  friend auto operator<=>(const LocalDateTime&, const LocalDateTime&) = default;

 private:
  int year_ = 1;
  int month_ = 1;
  int day_ = 1;
  int hour_ = 0;
  int minute_ = 0;
  int second_ = 0;
  int microsecond_ = 0;
};

// to - from, in microseconds.
std::int64_t micros_between(const LocalDateTime& from, const LocalDateTime& to);

// Days since 0001-01-01 of a proleptic Gregorian date (any year), and back.
std::int64_t days_from_civil(std::int64_t year, int month, int day);
Date civil_from_days(std::int64_t days, std::int64_t* year_out = nullptr);

}  // namespace corvane::calendar
