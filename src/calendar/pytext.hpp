#pragma once
// Text rules the stored schedules were written against: the interpreter's int(),
// str.lower(), str.isdecimal() and str.split(). The day lists and schedule strings
// come from users and agents, so every reader here is bounded and never throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::calendar::pytext {

// The value of a decimal digit character (any Unicode decimal digit, as int() reads
// them), or -1.
int decimal_value(char32_t code_point);

// True for a non-empty text made of decimal digits only.
bool is_decimal(std::string_view text);

// int(text): surrounding white space, one sign, decimal digits with single "_"
// between them. Values beyond the 64-bit range are held at its ends.
std::optional<std::int64_t> parse_int(std::string_view text);

// str.lower() for the scripts that can reach the day names and modes (Latin, Greek,
// Cyrillic, full-width Latin, and the two letters whose lower case is ASCII).
std::string lower(std::string_view text);

// str.split(sep) with a one-byte separator: n separators give n + 1 parts.
std::vector<std::string_view> split(std::string_view text, char separator);

// The first `count` code points.
std::string_view first_chars(std::string_view text, std::size_t count);

// text.replace(from, to).
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace corvane::calendar::pytext
