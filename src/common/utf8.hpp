#pragma once
// Texts cross the host boundary as UTF-8; lengths and cuts that the host sees are
// counted in code points, as the interpreter counts them.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::utf8 {

// Number of code points. Invalid bytes count one each, so the figure never exceeds
// the byte length and never reads past the end.
std::size_t length(std::string_view text);

// The first `count` code points of `text` (all of it when shorter).
std::string_view prefix(std::string_view text, std::size_t count);

// The longest prefix of `text` that is at most `max_bytes` long and ends on a code
// point boundary: for services that limit a text by its encoded size.
std::string_view prefix_bytes(std::string_view text, std::size_t max_bytes);

// Appends the UTF-8 form of one code point.
void append(std::string& out, char32_t code_point);

// Removes Unicode white space (the interpreter's str.strip() set) at both ends.
std::string_view trim(std::string_view text);

bool is_space(char32_t code_point);

// "A" to "Z" lower-cased, every other byte as it is: for names that compare without
// regard to case by ASCII rules (host names, file endings).
std::string ascii_lower(std::string_view text);

// Decodes the code point at `pos` and advances it; invalid bytes decode as U+FFFD.
char32_t next(std::string_view text, std::size_t& pos);

}  // namespace corvane::utf8
