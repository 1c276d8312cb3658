#include "calendar/days.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "calendar/pytext.hpp"
#include "common/utf8.hpp"

namespace corvane::calendar {
namespace {

std::optional<int> english_day(std::string_view three) {
  for (const auto& [name, day] : weekday_names()) {
    if (name == three) return day;
  }
  return std::nullopt;
}

std::optional<int> chinese_day(std::string_view character) {
  for (const auto& [name, day] : weekday_cn()) {
    if (name == character) return day;
  }
  return std::nullopt;
}

// The parts between commas, the full-width comma counting as one.
std::vector<std::string> comma_parts(std::string_view text) {
  const std::string plain = pytext::replace_all(text, "\xEF\xBC\x8C", ",");  // "，"
  std::vector<std::string> parts;
  for (std::string_view part : pytext::split(plain, ',')) parts.emplace_back(part);
  return parts;
}

std::vector<int> sorted_unique(std::vector<int> days) {
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return days;
}

// A range of day names ("mon-fri", "fri-mon"); false when either end is no name.
bool add_range(std::string_view part, std::vector<int>& out) {
  const std::size_t dash = part.find('-');
  const auto start = english_day(pytext::first_chars(utf8::trim(part.substr(0, dash)), 3));
  const auto end = english_day(pytext::first_chars(utf8::trim(part.substr(dash + 1)), 3));
  if (!start || !end) return false;
  if (*start <= *end) {
    for (int d = *start; d <= *end; ++d) out.push_back(d);
  } else {  // wraps over the week's end
    for (int d = *start; d <= 6; ++d) out.push_back(d);
    for (int d = 0; d <= *end; ++d) out.push_back(d);
  }
  return true;
}

}  // namespace

const std::vector<std::pair<std::string_view, int>>& weekday_names() {
  static const std::vector<std::pair<std::string_view, int>> table = {{"mon", 0}, {"tue", 1}, {"wed", 2}, {"thu", 3},
                                                                      {"fri", 4}, {"sat", 5}, {"sun", 6}};
  return table;
}

const std::vector<std::pair<std::string_view, int>>& weekday_cn() {
  static const std::vector<std::pair<std::string_view, int>> table = {
      {"\xE4\xB8\x80", 0}, {"\xE4\xBA\x8C", 1}, {"\xE4\xB8\x89", 2}, {"\xE5\x9B\x9B", 3},
      {"\xE4\xBA\x94", 4}, {"\xE5\x85\xAD", 5}, {"\xE6\x97\xA5", 6}, {"\xE5\xA4\xA9", 6}};
  return table;  // 一 二 三 四 五 六 日 天
}

std::vector<int> parse_weekdays(std::string_view days) {
  std::vector<int> out;
  for (const std::string& raw : comma_parts(days)) {
    const std::string part = pytext::lower(utf8::trim(raw));
    if (part.empty()) continue;
    if (part.find('-') != std::string::npos && add_range(part, out)) continue;
    if (pytext::is_decimal(part)) {
      // Digits are weekday numbers of the Monday = 0 numbering; 7 wraps to Monday.
      const auto d = pytext::parse_int(part);
      if (d && *d >= 0 && *d <= 6) out.push_back(static_cast<int>(*d));
      if (d && *d == 7) out.push_back(0);
      continue;
    }
    if (const auto d = english_day(pytext::first_chars(part, 3))) {
      out.push_back(*d);
      continue;
    }
    for (std::size_t pos = 0; pos < part.size();) {
      const std::size_t start = pos;
      utf8::next(part, pos);
      if (const auto d = chinese_day(std::string_view(part).substr(start, pos - start))) {
        out.push_back(*d);
      }
    }
  }
  return sorted_unique(std::move(out));
}

std::vector<int> parse_month_days(std::string_view days) {
  std::vector<int> out;
  for (const std::string& raw : comma_parts(days)) {
    const std::string_view part = utf8::trim(raw);
    if (!pytext::is_decimal(part)) continue;
    const auto d = pytext::parse_int(part);
    if (d && *d >= 1 && *d <= 31) out.push_back(static_cast<int>(*d));
  }
  return sorted_unique(std::move(out));
}

}  // namespace corvane::calendar
