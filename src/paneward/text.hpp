#pragma once
// Small text rules shared by the window back-ends and the screenshot skill.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::paneward {

// A decimal integer with an optional sign, surrounding Unicode white space allowed
// (the interpreter's int() of such a text). nullopt for anything else, and for values
// beyond 64 bits.
std::optional<std::int64_t> parse_decimal(std::string_view text);

// Every piece between separators, as str.split(separator) gives them.
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

}  // namespace corvane::paneward
