#pragma once
// Day lists as users and agents write them: 1,3,5 or mon,wed,fri or 一,三,五 for
// weekdays (Monday = 0, also for digits), 1,15 for days of the month. Unusable parts
// are dropped, never reported: these texts come from people and models.

#include <string_view>
#include <utility>
#include <vector>

namespace corvane::calendar {

// The read-only name tables, in the order the host shows them.
const std::vector<std::pair<std::string_view, int>>& weekday_names();  // "mon" -> 0 ...
const std::vector<std::pair<std::string_view, int>>& weekday_cn();     // 一 -> 0 ... 天 -> 6

// Weekday numbers 0 to 6, ascending, without repeats.
std::vector<int> parse_weekdays(std::string_view days);

// Days of the month 1 to 31, ascending, without repeats.
std::vector<int> parse_month_days(std::string_view days);

}  // namespace corvane::calendar
