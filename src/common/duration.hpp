#pragma once
// Waits given in seconds from outside (a parameter, a setting, a script) as durations
// that no conversion can overflow.

#include <chrono>
#include <cmath>

namespace corvane {

// The longest wait anything here takes: thirty days.
inline constexpr double longest_wait_seconds = 30.0 * 24 * 3600;

// NaN and negatives are no wait; infinity and huge values the longest wait. Converting
// such a double to an integer directly is undefined behaviour.
inline std::chrono::milliseconds clamp_seconds(double seconds, double longest = longest_wait_seconds) {
  if (!(seconds > 0)) return std::chrono::milliseconds(0);
  if (!(seconds < longest)) seconds = longest;
  return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000.0)));
}

}  // namespace corvane
