#pragma once
// Time texts of the draft layer and the ranges made of them. Drafts count time in
// microseconds; callers write it as texts such as "5s", "0.5s", "1m30s" or "183240000us".

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::reelwright::draft {

// Microseconds; every value the layer stores fits well inside the signed range.
using Micros = std::int64_t;
inline constexpr Micros kMaxTime = Micros{1} << 52;  // about 142 years

// One or more groups of a decimal number (exponent allowed) and a unit: "h", "m",
// "s", "ms" or "us", summed. Refuses (DraftError) anything else, negative numbers
// and totals beyond kMaxTime.
Micros parse_time(std::string_view text);

struct TimeRange {
  Micros start = 0;
  Micros duration = 0;
  Micros end() const { return start + duration; }
};

// The range from a start text and a duration text; the duration must be positive.
TimeRange trange(std::string_view start, std::string_view duration);

// "5.0s", "0.5s": seconds as the interpreter writes a float, for messages.
std::string seconds_text(Micros value);

}  // namespace corvane::reelwright::draft
