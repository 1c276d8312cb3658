#pragma once
// The schedule calendar as the host sees it, for every module that carries it (the
// workflow timer and the alarms): naive local times as the host's datetime objects,
// "now" with a test's clock in its place, the day lists and intervals the host hands
// in, and the calendar's functions and tables under the host's names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/python.hpp"
#include "calendar/clock.hpp"
#include "calendar/local_time.hpp"
#include "calendar/schedule.hpp"

namespace corvane::calendar::host {

// Naive datetime objects and back. An aware datetime is brought onto the local clock.
py::object to_datetime(const LocalDateTime& t, py::handle tzinfo = py::handle());
LocalDateTime local_of_datetime(py::handle value);  // TypeError for a non-datetime
LocalDateTime wall_of_datetime(py::handle value);   // its fields, any zone ignored
bool is_datetime(py::handle value);

// The machine's clock and time zone, as datetime.now() and astimezone() use them.
Clock& system_clock();

// A module's "now": the local wall clock, or a test's function answering a naive
// datetime in its place.
class HostClock {
 public:
  LocalDateTime now();
  void set_override(py::object fn) { override_ = fn.is_none() ? py::object() : std::move(fn); }

 private:
  py::object override_;
};

// A day list as handed in: None, or any iterable of numbers. A day is found in it by
// equality, so a whole float names its day and anything else names none.
std::optional<std::vector<std::int64_t>> day_list(py::handle value);

// An interval in seconds as timedelta(seconds=...) takes it, in microseconds; none for
// None. Values past any reachable date are held at the 64-bit end (no next time).
std::optional<std::int64_t> interval_micros(py::handle value);

// parse_schedule_string of a schedule str, its mode text exactly as the host writes it.
Schedule read_schedule(py::handle schedule_str);

// WEEKDAY_NAMES, WEEKDAY_CN, _parse_weekdays, _parse_month_days and _next_occurrence
// (counted from `clock` when no base time is given).
void define_calendar(py::module_& m, HostClock& clock);

// parse_schedule_string, which only the workflow timer offers.
void define_schedule_strings(py::module_& m);

}  // namespace corvane::calendar::host
