#include "mindkeep/recall.hpp"

#include <optional>

#include "calendar/local_time.hpp"
#include "calendar/pytext.hpp"
#include "common/utf8.hpp"

namespace corvane::mindkeep::recall {
namespace {

struct Number {
  std::string_view text;
  int value = 0;
};

// Reads `count` decimal digits at `pos` exactly; none when fewer are there.
std::optional<Number> digits(std::string_view text, std::size_t& pos, std::size_t count) {
  const std::size_t begin = pos;
  std::size_t at = pos;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (at >= text.size()) return std::nullopt;
    const int digit = calendar::pytext::decimal_value(utf8::next(text, at));
    if (digit < 0) return std::nullopt;
    value = value * 10 + digit;
  }
  pos = at;
  return Number{text.substr(begin, at - begin), value};
}

bool literal(std::string_view text, std::size_t& pos, std::string_view word) {
  if (text.substr(pos).starts_with(word)) {
    pos += word.size();
    return true;
  }
  return false;
}

// One or two digits, as many as there are (the pattern's greedy \d{1,2}).
std::optional<Number> one_or_two(std::string_view text, std::size_t& pos) {
  std::size_t at = pos;
  if (auto two = digits(text, at, 2)) {
    pos = at;
    return two;
  }
  return digits(text, pos, 1);
}

struct DateFields {
  std::string_view matched;  // the part of the time point read
  Number year;
  int month = 0;
  int day = 1;
};

std::optional<DateFields> year_month_words(std::string_view text) {
  std::size_t pos = 0;
  const auto year = digits(text, pos, 4);
  if (!year || !literal(text, pos, "year")) return std::nullopt;
  // \d{1,2}month: two digits first, then one, whichever is followed by "month".
  for (std::size_t count : {2, 1}) {
    std::size_t at = pos;
    const auto month = digits(text, at, count);
    if (month && literal(text, at, "month")) {
      return DateFields{text.substr(0, at), *year, month->value, 1};
    }
  }
  return std::nullopt;
}

std::optional<DateFields> numeric(std::string_view text) {
  std::size_t pos = 0;
  const auto year = digits(text, pos, 4);
  if (!year || !literal(text, pos, "-")) return std::nullopt;
  const auto month = one_or_two(text, pos);
  if (!month) return std::nullopt;
  DateFields fields{{}, *year, month->value, 1};
  std::size_t at = pos;
  if (literal(text, at, "-")) {
    if (const auto day = one_or_two(text, at)) {
      fields.day = day->value;
      pos = at;
    }
  }
  fields.matched = text.substr(0, pos);
  return fields;
}

void append_two_digits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

// Why the fields name no date of the calendar, or empty.
std::string calendar_problem(const DateFields& f) {
  if (f.year.value < calendar::LocalDateTime::kMinYear) {
    return "year " + std::to_string(f.year.value) + " does not exist";
  }
  if (f.month < 1 || f.month > 12) return "month " + std::to_string(f.month) + " does not exist";
  if (f.day < 1 || f.day > calendar::days_in_month(f.year.value, f.month)) {
    std::string in(f.year.text);
    in += '-';
    append_two_digits(in, f.month);
    return "day " + std::to_string(f.day) + " does not exist in " + in;
  }
  return {};
}

}  // namespace

StartTime start_time_of(std::string_view time_point) {
  auto fields = year_month_words(time_point);
  if (!fields) fields = numeric(time_point);
  if (!fields) return {};
  if (std::string problem = calendar_problem(*fields); !problem.empty()) {
    return {{}, "invalid time_point \"" + std::string(fields->matched) + "\": " + problem};
  }
  std::string text(fields->year.text);
  text += '-';
  append_two_digits(text, fields->month);
  text += '-';
  append_two_digits(text, fields->day);
  text += " 00:00:00";
  return {std::move(text), {}};
}

Plan plan(bool has_start_time, bool has_keyword) { return {has_start_time || has_keyword, has_keyword}; }

}  // namespace corvane::mindkeep::recall
