#include "calendar/local_time.hpp"

#include <cstdio>

namespace corvane::calendar {
namespace {

// Days from 0001-01-01 to 10000-01-01.
const std::int64_t kEndDays = days_from_civil(10000, 1, 1);

void two_digits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

bool is_leap_year(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Howard Hinnant's days_from_civil, shifted so that 0001-01-01 is day 0.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 306;  // 0000-03-01 lies 306 days before 0001-01-01
}

Date civil_from_days(std::int64_t days, std::int64_t* year_out) {
  const std::int64_t z = days + 306;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t y = yoe + era * 400 + (m <= 2);
  if (year_out) *year_out = y;
  return {static_cast<int>(y), m, d};
}

std::string Date::text() const {
  if (year < 0 || year > 9999) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
  }
  // Written on every due decision: no formatted printing.
  char buf[10];
  two_digits(buf, year / 100);
  two_digits(buf + 2, year % 100);
  buf[4] = '-';
  two_digits(buf + 5, month);
  buf[7] = '-';
  two_digits(buf + 8, day);
  return std::string(buf, 10);
}

std::optional<LocalDateTime> LocalDateTime::from_fields(int year, int month, int day, int hour, int minute, int second,
                                                        int microsecond) {
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || microsecond < 0 ||
      microsecond > 999'999) {
    return std::nullopt;
  }
  LocalDateTime t;
  t.year_ = year;
  t.month_ = month;
  t.day_ = day;
  t.hour_ = hour;
  t.minute_ = minute;
  t.second_ = second;
  t.microsecond_ = microsecond;
  return t;
}

std::optional<LocalDateTime> LocalDateTime::from_micros(std::int64_t micros) {
  if (micros < 0 || micros >= kEndDays * kMicrosPerDay) return std::nullopt;
  const std::int64_t days = micros / kMicrosPerDay;
  std::int64_t rest = micros % kMicrosPerDay;
  const Date date = civil_from_days(days);
  LocalDateTime t;
  t.year_ = date.year;
  t.month_ = date.month;
  t.day_ = date.day;
  t.microsecond_ = static_cast<int>(rest % kMicrosPerSecond);
  rest /= kMicrosPerSecond;
  t.second_ = static_cast<int>(rest % 60);
  rest /= 60;
  t.minute_ = static_cast<int>(rest % 60);
  t.hour_ = static_cast<int>(rest / 60);
  return t;
}

int LocalDateTime::weekday() const {
  // 0001-01-01 was a Monday.
  return static_cast<int>(days_from_civil(year_, month_, day_) % 7);
}

std::int64_t LocalDateTime::micros() const {
  const std::int64_t seconds = (static_cast<std::int64_t>(hour_) * 60 + minute_) * 60 + second_;
  return days_from_civil(year_, month_, day_) * kMicrosPerDay + seconds * kMicrosPerSecond + microsecond_;
}

std::optional<LocalDateTime> LocalDateTime::plus_micros(std::int64_t delta) const {
  const std::int64_t base = micros();
  const std::int64_t end = kEndDays * kMicrosPerDay;
  if (delta >= end - base || delta < -base) return std::nullopt;
  return from_micros(base + delta);
}

std::optional<LocalDateTime> LocalDateTime::plus_days(std::int64_t days) const {
  if (days > kEndDays || days < -kEndDays) return std::nullopt;
  return plus_micros(days * kMicrosPerDay);
}

LocalDateTime LocalDateTime::at_time(int hour, int minute, int second, int microsecond) const {
  LocalDateTime t = *this;
  t.hour_ = hour;
  t.minute_ = minute;
  t.second_ = second;
  t.microsecond_ = microsecond;
  return t;
}

std::string LocalDateTime::iso_text() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT", year_, month_, day_);
  std::string out(buf);
  out += hms_text();
  if (microsecond_ != 0) {
    std::snprintf(buf, sizeof buf, ".%06d", microsecond_);
    out += buf;
  }
  return out;
}

std::string LocalDateTime::str_text() const {
  std::string out = iso_text();
  out[10] = ' ';
  return out;
}

std::string LocalDateTime::hms_text() const {
  char buf[8];
  two_digits(buf, hour_);
  buf[2] = ':';
  two_digits(buf + 3, minute_);
  buf[5] = ':';
  two_digits(buf + 6, second_);
  return std::string(buf, 8);
}

std::string LocalDateTime::hm_text() const { return hms_text().substr(0, 5); }

std::int64_t micros_between(const LocalDateTime& from, const LocalDateTime& to) { return to.micros() - from.micros(); }

}  // namespace corvane::calendar
