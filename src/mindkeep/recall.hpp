#pragma once
// Recall by keyword and point in time: the start time a time point names, and which
// searches a recall makes.

#include <string>
#include <string_view>

namespace corvane::mindkeep::recall {

struct StartTime {
  std::string text;   // "YYYY-MM-DD 00:00:00"; empty when the time point names no date
  std::string error;  // set instead when it names a date the calendar lacks (2025-13)
};

// Reads the start of `time_point` as "<4 digits>year<1-2 digits>month" or else as
// "<4 digits>-<1-2 digits>[-<1-2 digits>]"; what follows is ignored. Digits are any
// Unicode decimal digits; the year stays as written, month and day become two ASCII
// digits, the day "01" when none is given.
StartTime start_time_of(std::string_view time_point);

struct Plan {
  bool search_time_range = false;  // by start time and keyword
  bool hybrid_if_none = false;     // by keyword, when the time-range search found nothing
};

Plan plan(bool has_start_time, bool has_keyword);

}  // namespace corvane::mindkeep::recall
