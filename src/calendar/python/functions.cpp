// The schedule calendar under the names the host knows: _parse_weekdays,
// _parse_month_days, _next_occurrence, parse_schedule_string and the two name tables.

#include <algorithm>
#include <cmath>
#include <limits>

#include "bridge/convert.hpp"
#include "bridge/numbers.hpp"
#include "bridge/text.hpp"
#include "calendar/days.hpp"
#include "calendar/occurrence.hpp"
#include "calendar/python/host_calendar.hpp"
#include "calendar/schedule.hpp"

namespace corvane::calendar::host {
namespace {

py::list int_list(const std::vector<int>& values) {
  py::list out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = py::int_(values[i]);
  return out;
}

}  // namespace

// Numbers beyond the 64-bit range name no day either, so they are held at its ends.
std::optional<std::vector<std::int64_t>> day_list(py::handle value) {
  if (value.is_none()) return std::nullopt;
  std::vector<std::int64_t> out;
  for (py::handle item : py::reinterpret_borrow<py::iterable>(value)) {
    if (py::isinstance<py::float_>(item)) {
      const double d = bridge::real_of(item);
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
        out.push_back(static_cast<std::int64_t>(d));
      }
      continue;
    }
    py::int_ index;
    try {
      index = bridge::index_object(item);
    } catch (const py::error_already_set&) {
      continue;  // a text or another object equals no weekday number
    }
    out.push_back(bridge::index_clamped(index));
  }
  return out;
}

std::optional<std::int64_t> interval_micros(py::handle value) {
  if (value.is_none()) return std::nullopt;
  constexpr double kLimitSeconds = 9.0e12;  // beyond year 9999 from any base
  double seconds = 0;
  if (py::isinstance<py::float_>(value)) {
    seconds = bridge::real_of(value);
    if (std::isnan(seconds)) throw py::value_error("cannot convert float NaN to integer");
  } else {
    const std::int64_t v = bridge::index_clamped(value);  // the range's ends lie past both limits
    if (v > static_cast<long long>(kLimitSeconds)) return std::numeric_limits<std::int64_t>::max();
    if (v < -static_cast<long long>(kLimitSeconds)) return -1;
    return static_cast<std::int64_t>(v) * LocalDateTime::kMicrosPerSecond;
  }
  if (seconds > kLimitSeconds) return std::numeric_limits<std::int64_t>::max();
  if (seconds < -kLimitSeconds) return -1;
  return static_cast<std::int64_t>(std::nearbyint(seconds * 1e6));
}

namespace {

py::object next_occurrence_of(HostClock& clock, py::object mode, py::object target_time, py::object weekdays,
                              py::object month_days, py::object interval_seconds, py::object from_dt) {
  if (!py::isinstance<py::str>(mode)) return py::none();  // no mode text names a mode
  OccurrenceQuery q;
  const std::string mode_text = bridge::utf8_exact(mode);
  const std::string time_text = bridge::utf8_exact(target_time);
  q.mode = mode_text;
  q.target_time = time_text;
  q.weekdays = day_list(weekdays);
  q.month_days = day_list(month_days);
  if (mode_text == "interval") q.interval_micros = interval_micros(interval_seconds);
  // An aware base time gives an answer in the same zone, as datetime arithmetic does.
  py::object tzinfo = py::none();
  if (from_dt.is_none()) {
    q.from = clock.now();
  } else {
    if (!is_datetime(from_dt)) throw py::type_error("from_dt must be a datetime");
    tzinfo = from_dt.attr("tzinfo");
    q.from = wall_of_datetime(from_dt);
  }
  const auto next = calendar::next_occurrence(q);
  if (!next) return py::none();
  return to_datetime(*next, tzinfo);
}

py::tuple schedule_tuple(const Schedule& s) {
  return py::make_tuple(bridge::text_exact(s.mode), bridge::text_exact(s.target_time), int_list(s.weekdays),
                        int_list(s.month_days), py::int_(s.interval_seconds));
}

py::dict name_table(const std::vector<std::pair<std::string_view, int>>& table) {
  py::dict out;
  for (const auto& [name, day] : table) out[bridge::text_exact(name)] = py::int_(day);
  return out;
}

}  // namespace

Schedule read_schedule(py::handle schedule_str) {
  Schedule s = parse_schedule_string(bridge::utf8_exact(schedule_str));
  // An interval string's mode is its first field lower-cased as the host's str.lower()
  // does it; the calendar's own lower case covers only the scripts that can spell a
  // mode, so any other text is lower-cased by the interpreter.
  const bool ascii =
      std::all_of(s.mode.begin(), s.mode.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii && s.mode.starts_with("interval")) {
    py::object first = py::reinterpret_borrow<py::object>(schedule_str)
                           .attr("strip")()
                           .attr("split")(":")
                           .attr("__getitem__")(0)
                           .attr("lower")();
    s.mode = bridge::utf8_exact(first);
  }
  return s;
}

void define_calendar(py::module_& m, HostClock& clock) {
  m.attr("WEEKDAY_NAMES") = name_table(weekday_names());
  m.attr("WEEKDAY_CN") = name_table(weekday_cn());
  m.def(
      "_parse_weekdays", [](py::object days_str) { return int_list(parse_weekdays(bridge::utf8_exact(days_str))); },
      py::arg("days_str"), "Weekday numbers (Monday 0) named by a day-list text.");
  m.def(
      "_parse_month_days", [](py::object days_str) { return int_list(parse_month_days(bridge::utf8_exact(days_str))); },
      py::arg("days_str"), "Days of the month (1 to 31) named by a day-list text.");
  m.def(
      "_next_occurrence",
      [&clock](py::object mode, py::object target_time, py::object weekdays, py::object month_days,
               py::object interval_seconds, py::object from_dt) {
        return next_occurrence_of(clock, mode, target_time, weekdays, month_days, interval_seconds, from_dt);
      },
      py::arg("mode"), py::arg("target_time"), py::arg("weekdays") = py::none(), py::arg("month_days") = py::none(),
      py::arg("interval_seconds") = py::none(), py::arg("from_dt") = py::none(),
      "The next trigger after from_dt (default now), or None.");
}

void define_schedule_strings(py::module_& m) {
  m.def(
      "parse_schedule_string",
      [](py::object schedule_str) {
        // No schedule at all (None, the empty text) reads as "off" like an unusable one.
        if (!bridge::truthy(schedule_str)) return schedule_tuple(Schedule{});
        return schedule_tuple(read_schedule(schedule_str));
      },
      py::arg("schedule_str"), "(mode, target_time, weekdays, month_days, interval_seconds) of a schedule text.");
}

}  // namespace corvane::calendar::host
