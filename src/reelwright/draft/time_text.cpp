#include "reelwright/draft/time_text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "common/json_text.hpp"
#include "reelwright/draft/errors.hpp"

namespace corvane::reelwright::draft {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void refuse(std::string_view text, std::string_view why) {
  throw DraftError("Invalid time '" + std::string(text) + "': " + std::string(why));
}

// Length of the number at the front of `rest`: digits with an optional fraction and
// an optional exponent; 0 when none starts there.
std::size_t number_length(std::string_view rest) {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < rest.size() && is_digit(rest[i])) ++i, ++digits;
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    while (i < rest.size() && is_digit(rest[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) ++j;
    const std::size_t exp_start = j;
    while (j < rest.size() && is_digit(rest[j])) ++j;
    if (j > exp_start) i = j;
  }
  return i;
}

}  // namespace

Micros parse_time(std::string_view text) {
  if (text.empty()) refuse(text, "empty");
  double total = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t len = number_length(rest);
    if (len == 0) refuse(text, "expected a number followed by h, m, s, ms or us");
    double value = 0;
    const auto parsed = std::from_chars(rest.data(), rest.data() + len, value);
    if (parsed.ec != std::errc() || parsed.ptr != rest.data() + len) refuse(text, "number out of range");
    rest.remove_prefix(len);
    double unit = 0;
    if (rest.starts_with("us")) {
      unit = 1, rest.remove_prefix(2);
    } else if (rest.starts_with("ms")) {
      unit = 1e3, rest.remove_prefix(2);
    } else if (rest.starts_with("h")) {
      unit = 3600e6, rest.remove_prefix(1);
    } else if (rest.starts_with("m")) {
      unit = 60e6, rest.remove_prefix(1);
    } else if (rest.starts_with("s")) {
      unit = 1e6, rest.remove_prefix(1);
    } else {
      refuse(text, "every number needs a unit (h, m, s, ms or us)");
    }
    total += value * unit;
    if (!(total <= static_cast<double>(kMaxTime))) refuse(text, "too long");
  }
  return static_cast<Micros>(std::llround(total));
}

TimeRange trange(std::string_view start, std::string_view duration) {
  TimeRange range{parse_time(start), parse_time(duration)};
  if (range.duration <= 0) refuse(duration, "a duration must be longer than 0");
  return range;
}

std::string seconds_text(Micros value) { return json_text::float_repr(static_cast<double>(value) / 1e6) + "s"; }

}  // namespace corvane::reelwright::draft
