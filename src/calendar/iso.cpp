#include "calendar/iso.hpp"

#include "common/utf8.hpp"

namespace corvane::calendar {
namespace {

// A view that answers NUL past its end, as the interpreter's parser sees its
// NUL-terminated buffer.
struct Text {
  std::string_view s;
  char at(std::size_t i) const { return i < s.size() ? s[i] : '\0'; }
  std::size_t size() const { return s.size(); }
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `count` ASCII digits from `pos`; advances it. False when one is missing.
bool read_digits(const Text& t, std::size_t& pos, int count, int& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    const char c = t.at(pos);
    if (!is_digit(c)) return false;
    value = value * 10 + (c - '0');
    ++pos;
  }
  return true;
}

// Where the date ends and the separator stands; -1 when the text cannot be a date.
long separator_location(const Text& t) {
  const long len = static_cast<long>(t.size());
  if (len == 7) return 7;
  if (t.at(4) == '-') {
    if (t.at(5) == 'W') {
      if (len < 8) return -1;
      if (len > 8 && t.at(8) == '-') {
        if (len == 9) return -1;
        if (len > 10 && is_digit(t.at(10))) return 8;
        return 10;
      }
      return 8;
    }
    return 10;
  }
  if (t.at(4) == 'W') {
    long idx = 7;
    while (idx < len && is_digit(t.at(static_cast<std::size_t>(idx)))) ++idx;
    if (idx < 9) return idx;
    return idx % 2 == 0 ? 7 : 8;
  }
  return 8;
}

// ISO year, week and weekday (1 to 7) to a calendar date; none outside the weeks the
// year has.
std::optional<Date> iso_week_date(int year, int week, int weekday) {
  const std::int64_t jan1 = days_from_civil(year, 1, 1);            // 0001-01-01 (a Monday) is 0
  const int jan1_weekday = static_cast<int>(((jan1 % 7) + 7) % 7);  // Monday 0
  if (week <= 0 || week >= 53) {
    // A year has a week 53 when it starts on a Thursday, or on a Wednesday in a leap year.
    const bool has_53 = jan1_weekday == 3 || (jan1_weekday == 2 && is_leap_year(year));
    if (week != 53 || !has_53) return std::nullopt;
  }
  if (weekday <= 0 || weekday >= 8) return std::nullopt;
  std::int64_t week1_monday = jan1 - jan1_weekday;
  if (jan1_weekday > 3) week1_monday += 7;
  std::int64_t year_out = 0;
  const Date d = civil_from_days(week1_monday + (week - 1) * 7 + weekday - 1, &year_out);
  if (year_out < LocalDateTime::kMinYear || year_out > LocalDateTime::kMaxYear) return std::nullopt;
  return d;
}

bool parse_date(const Text& t, std::size_t len, Date& out) {
  std::size_t pos = 0;
  if (!read_digits(t, pos, 4, out.year)) return false;
  const bool dashed = t.at(pos) == '-';
  if (dashed) ++pos;
  if (t.at(pos) == 'W') {
    ++pos;
    int week = 0;
    int weekday = 1;
    if (!read_digits(t, pos, 2, week)) return false;
    if (pos < len) {
      if (dashed && t.at(pos++) != '-') return false;
      if (!read_digits(t, pos, 1, weekday)) return false;
    }
    auto d = iso_week_date(out.year, week, weekday);
    if (!d) return false;
    out = *d;
    return true;
  }
  if (!read_digits(t, pos, 2, out.month)) return false;
  if (dashed && t.at(pos++) != '-') return false;
  return read_digits(t, pos, 2, out.day);
}

// HH[:MM[:SS[{.,}ffffff]]] or the same without ":", over [pos, end). -1: malformed;
// 0: consumed to the end; 1: something follows.
int parse_clock(const Text& t, std::size_t pos, std::size_t end, int (&fields)[4]) {
  fields[0] = fields[1] = fields[2] = fields[3] = 0;
  bool colons = true;
  int i = 0;
  for (; i < 3; ++i) {
    if (!read_digits(t, pos, 2, fields[i])) return -1;
    const char c = t.at(pos++);
    if (i == 0) colons = c == ':';
    if (pos >= end) return c != '\0' ? 1 : 0;
    if (colons && c == ':') continue;
    if (c == '.' || c == ',') break;
    if (!colons) {
      --pos;
    } else {
      return -1;
    }
  }
  // Fraction of a second: up to six digits are read, further digits skipped.
  const std::size_t remaining = pos < end ? end - pos : 0;
  const int to_read = remaining >= 6 ? 6 : static_cast<int>(remaining);
  if (to_read == 0) return -1;
  if (!read_digits(t, pos, to_read, fields[3])) return -1;
  static constexpr int kScale[] = {100000, 10000, 1000, 100, 10};
  if (to_read < 6) fields[3] *= kScale[to_read - 1];
  while (is_digit(t.at(pos))) ++pos;
  return t.at(pos) != '\0' ? 1 : 0;
}

}  // namespace

std::optional<IsoDateTime> parse_iso_datetime(std::string_view text) {
  if (utf8::length(text) < 7) return std::nullopt;
  const Text t{text};
  const long sep = separator_location(t);
  if (sep < 0) return std::nullopt;
  Date date;
  if (!parse_date(t, static_cast<std::size_t>(sep), date)) return std::nullopt;

  int clock[4] = {0, 0, 0, 0};
  std::optional<std::int64_t> offset;
  const std::size_t len = t.size();
  if (len > static_cast<std::size_t>(sep)) {
    const std::size_t begin = static_cast<std::size_t>(sep) + 1;  // any one byte separates
    std::size_t zone = begin;
    do {
      const char c = t.at(zone);
      if (c == 'Z' || c == '+' || c == '-') break;
    } while (++zone < len);
    const int rv = parse_clock(t, begin, zone, clock);
    if (rv < 0) return std::nullopt;
    if (zone >= len) {
      if (rv == 1) return std::nullopt;
    } else if (t.at(zone) == 'Z') {
      if (t.at(zone + 1) != '\0') return std::nullopt;
      offset = 0;
    } else {
      const int sign = t.at(zone) == '-' ? -1 : 1;
      int tz[4];
      if (parse_clock(t, zone + 1, len, tz) != 0) return std::nullopt;
      const std::int64_t seconds = (static_cast<std::int64_t>(tz[0]) * 60 + tz[1]) * 60 + tz[2];
      // The interpreter names a zone of no whole seconds UTC, dropping its fraction.
      const std::int64_t micros = seconds == 0 ? 0 : sign * (seconds * LocalDateTime::kMicrosPerSecond + tz[3]);
      if (micros <= -LocalDateTime::kMicrosPerDay || micros >= LocalDateTime::kMicrosPerDay) {
        return std::nullopt;
      }
      offset = micros;
    }
  }
  auto wall = LocalDateTime::from_fields(date.year, date.month, date.day, clock[0], clock[1], clock[2], clock[3]);
  if (!wall) return std::nullopt;
  return IsoDateTime{*wall, offset};
}

}  // namespace corvane::calendar
