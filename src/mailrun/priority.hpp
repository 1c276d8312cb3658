#pragma once
// Message priorities and their rank in a queue: lower ranks are served first, and a
// priority that is none of the three known ones goes behind all of them.

#include <string_view>

namespace corvane::mailrun {

enum class Priority { urgent, normal, low };

constexpr int kRankUrgent = 0;
constexpr int kRankNormal = 1;
constexpr int kRankLow = 2;
constexpr int kRankOther = 99;

constexpr std::string_view priority_value(Priority p) {
  switch (p) {
    case Priority::urgent: return "urgent";
    case Priority::normal: return "normal";
    case Priority::low: return "low";
  }
  return "";
}

constexpr int rank_of(Priority p) {
  switch (p) {
    case Priority::urgent: return kRankUrgent;
    case Priority::normal: return kRankNormal;
    case Priority::low: return kRankLow;
  }
  return kRankOther;
}

// Rank of a priority given by its value text; member names ("URGENT") are no values.
constexpr int rank_of_value(std::string_view value) {
  if (value == "urgent") return kRankUrgent;
  if (value == "normal") return kRankNormal;
  if (value == "low") return kRankLow;
  return kRankOther;
}

}  // namespace corvane::mailrun
