#pragma once
// Schedule strings of workflow records ("daily:20:14", "weekly:09:00:1,3,5",
// "interval::3600", ...) and the time-of-day rule the workflow timer applies to them.
// Every text is accepted: one that holds no usable schedule reads as "off".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::calendar {

struct Schedule {
  std::string mode = "off";
  std::string target_time = "09:00";
  std::vector<int> weekdays;
  std::vector<int> month_days;
  std::int64_t interval_seconds = 0;  // held at the 64-bit range for absurd texts
};

Schedule parse_schedule_string(std::string_view text);

// The timer's reading of a time of day: exactly two ":"-separated whole numbers
// (white space around each allowed), hour 0 to 23 and minute 0 to 59.
struct TimeOfDay {
  int hour;
  int minute;
};
std::optional<TimeOfDay> read_time_of_day(std::string_view target_time);

}  // namespace corvane::calendar
