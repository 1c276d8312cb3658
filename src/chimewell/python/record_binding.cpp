// Reading the host's alarm maps for the core's rules, and writing their changes back.

#include <cmath>
#include <limits>

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/numbers.hpp"
#include "bridge/text.hpp"
#include "chimewell/python/binding.hpp"
#include "common/utf8.hpp"

namespace corvane::chimewell::binding {
namespace {

// The API returns a new reference, so it is stolen, not borrowed; borrowing would leak one.
// Interned keys let a dict lookup succeed on identity, without comparing the characters.
py::str interned(const char* text) {
  PyObject* s = PyUnicode_InternFromString(text);
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// A day list of a stored record: a text or a number names no day (the engine counts
// it as an empty list rather than failing on it).
std::optional<std::vector<std::int64_t>> days_of(py::handle value) {
  // None stays apart from an empty list: nullopt means that no days were given.
  if (value.is_none()) return std::nullopt;
  // Tested before day_list() because a str is itself iterable and could otherwise be read
  // character by character.
  if (py::isinstance<py::str>(value)) return std::vector<std::int64_t>{};
  try {
    return calendar::host::day_list(value);
  } catch (const py::error_already_set& e) {
    // Only a TypeError, such as iterating over a number raises, counts as "no days"; other errors
    // go on to the caller.
    if (!e.matches(PyExc_TypeError)) throw;
    return std::vector<std::int64_t>{};
  }
}

// Keeps the kind of the value: a bool arrives in the map as True or False, not as 1 or 0.
py::object value_of(const FieldValue& v) {
  if (const bool* b = std::get_if<bool>(&v)) return py::bool_(*b);
  if (const std::int64_t* n = std::get_if<std::int64_t>(&v)) return py::int_(*n);
  return bridge::text_exact(std::get<std::string>(v));
}

}  // namespace

// The values are matched to the fields of Keys by position. All are py::str, so a swapped pair
// would compile and silently read the wrong field; keep this order equal to the declaration's.
Keys Keys::make() {
  return {interned("alarm_id"),      interned("mode"),       interned("time"),          interned("label"),
          interned("message"),       interned("weekdays"),   interned("month_days"),    interned("interval_seconds"),
          interned("max_triggers"),  interned("enabled"),    interned("trigger_count"), interned("last_triggered"),
          interned("next_trigger"),  interned("created_at"), interned("workflow_id"),   interned("target_agentid"),
          interned("triggered_once")};
}

// The fallback stands in only for a missing key; a stored None comes back as None. Any object with
// a get() method of this form will do, not just a dict.
py::object field(py::handle map, py::handle key, py::handle fallback) {
  return py::reinterpret_borrow<py::object>(map).attr("get")(key, fallback);
}

std::optional<std::string> text_of(py::handle value) {
  if (!py::isinstance<py::str>(value)) return std::nullopt;
  return bridge::utf8_exact(value);
}

std::optional<std::int64_t> int_of(py::handle value) {
  // Python's bool is a kind of int, so True passes here and gives 1.
  if (py::isinstance<py::int_>(value)) return bridge::index_clamped(value);
  if (py::isinstance<py::float_>(value)) {
    const double d = bridge::real_of(value);
    if (!std::isfinite(d)) return std::nullopt;
    // Converting a double outside the 64-bit range is undefined in C++, so the ends are cut off
    // first, a little inside the limit of about 9.223e18. 1e19 gives the largest value; 2.9 gives
    // 2 and -2.9 gives -2.
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(d));
  }
  return std::nullopt;
}

std::string shown(py::handle value) { return bridge::utf8_exact(bridge::str_of(value)); }

std::string first_chars(py::handle value, std::size_t count) { return std::string(utf8::prefix(shown(value), count)); }

// A missing mode or time gets its default, but one of the wrong kind gives nullopt: no time at all
// reads as "09:00", while the number 900 reads as none.
AlarmSchedule schedule_of(py::handle alarm) {
  const Keys& k = state().keys;
  AlarmSchedule s;
  s.mode = text_of(field(alarm, k.mode, py::str("once")));
  s.time = text_of(field(alarm, k.time, py::str("09:00")));
  s.weekdays = days_of(field(alarm, k.weekdays));
  s.month_days = days_of(field(alarm, k.month_days));
  s.interval_seconds = int_of(field(alarm, k.interval_seconds));
  return s;
}

StoredAlarm stored_of(py::handle alarm) {
  const Keys& k = state().keys;
  // Missing, None, empty and non-text values all come out as nullopt, so the restore sees one form
  // of "not set".
  const auto set_text = [&](const py::str& key) -> std::optional<std::string> {
    py::object v = field(alarm, key);
    if (!bridge::truthy(v)) return std::nullopt;
    return text_of(v);
  };
  StoredAlarm a;
  a.enabled = bridge::truthy(field(alarm, k.enabled, Py_True));
  a.triggered_once = bridge::truthy(field(alarm, k.triggered_once, Py_False));
  a.schedule = schedule_of(alarm);
  a.next_trigger = set_text(k.next_trigger);
  a.last_triggered = set_text(k.last_triggered);
  return a;
}

py::dict changes_dict(const Changes& changes) {
  py::dict out;
  for (const FieldChange& c : changes) {
    out[bridge::text_exact(c.field)] = value_of(c.value);
  }
  return out;
}

// Changes the caller's map in place, so a task holding the same map sees the new values; fields
// not named in the changes stay as they are.
void write_into(py::handle alarm, const py::dict& changes) {
  for (auto item : changes) {
    alarm[item.first] = item.second;
  }
}

void save_progress(py::handle engine, py::handle agent_path, py::handle alarm_id, const py::dict& changes) {
  py::object storage = engine.attr("_storage");
  // An engine without storage is allowed: its alarms then run from their maps alone.
  if (storage.is_none()) return;
  try {
    storage.attr("alarm_update")(agent_path, alarm_id, changes);
  } catch (const std::exception&) {
    const bridge::ErrorInfo e = bridge::current_error();
    logger().error("Alarm " + shown(alarm_id) + " progress not saved: " + e.text);
  }
}

py::object running_loop() {
  try {
    return bridge::py_cache().get_running_loop();
  } catch (const py::error_already_set& e) {
    // RuntimeError is how asyncio reports that no loop runs in this thread. It becomes None, which
    // schedule() tests for; other errors are raised.
    if (!e.matches(PyExc_RuntimeError)) throw;
    return py::none();
  }
}

// Goes through the Python class method, so C++ and Python callers share one instance.
// define_engine() must have run first, as it sets scheduler_class.
py::object scheduler() { return state().scheduler_class.attr("get_instance")(); }

}  // namespace corvane::chimewell::binding
