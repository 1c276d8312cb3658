#pragma once
// Shared by the binding files of core.tickloom: the module's state (logger, clock,
// timings, interned keys), the naive local times as the host's datetime objects, and
// the text helpers the log lines use.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/call.hpp"
#include "bridge/convert.hpp"
#include "bridge/logger.hpp"
#include "bridge/module_state.hpp"
#include "bridge/python.hpp"
#include "bridge/text.hpp"
#include "calendar/local_time.hpp"
#include "calendar/python/host_calendar.hpp"
#include "calendar/schedule.hpp"

namespace corvane::tickloom {

using calendar::LocalDateTime;

// Field names looked up on every record of every scan, made once.
struct Keys {
  py::str workflow_id, id, enabled, schedule, name, last_run_at, run_count;
  py::str last_exec_time, last_exec_date, interval_executing;
  py::str last_status, last_error, status, trigger_source, timer;
  py::str mode, time, interval_seconds, weekdays, month_days;
  py::str workflow_load;  // the storage's method, called once per restored workflow
};

struct State {
  bridge::Logger logger;
  Keys keys;
  calendar::host::HostClock clock;  // a test may put its own "now" in (_set_clock)
  double wake_interval = 60.0;      // seconds between the end of a check and the next
  double run_timeout = 300.0;       // seconds the monitor waits for a posted run
  double stop_wait = 5.0;           // seconds stop() waits for the monitor thread
  bool exiting = false;             // the interpreter is shutting down: monitors end now
  py::list started;                 // every timer that has started a monitor thread
  py::object scheduler_class;
  py::object futures_timeout;                      // concurrent.futures.TimeoutError
  std::unique_ptr<bridge::Keywords> run_keywords;  // of WorkflowEngine.run_workflow
};

// Made while the module loads; never freed (its objects must not outlive Python).
inline State& state() { return bridge::ModuleState<State>::get(); }

// The local wall-clock time (or the test clock's).
LocalDateTime now();

using calendar::host::is_datetime;
using calendar::host::local_of_datetime;
using calendar::host::read_schedule;
using calendar::host::to_datetime;
using calendar::host::wall_of_datetime;

// The text of a str as UTF-8, lone surrogates kept (stored texts come from anywhere).
inline std::string utf8_text(py::handle text) { return bridge::utf8_exact(text); }
inline py::str to_str(std::string_view text) { return bridge::text_exact(text); }

// The text of an ASCII str (the usual key, id and schedule) where it lies, without a
// copy; none for any other value.
inline std::optional<std::string_view> ascii_view(py::handle text) {
  PyObject* v = text.ptr();
  if (!PyUnicode_Check(v) || !PyUnicode_IS_COMPACT_ASCII(v)) return std::nullopt;
  return std::string_view(static_cast<const char*>(PyUnicode_DATA(v)),
                          static_cast<std::size_t>(PyUnicode_GET_LENGTH(v)));
}

// str(value), as f-strings and %s show it.
std::string shown(py::handle value);
// str() of a raised error, as `except Exception as e: f"{e}"` shows it.
std::string shown(const py::error_already_set& error);

// mapping.get(key, default): dicts directly, anything else through its own get().
py::object get_field(py::handle mapping, py::handle key, py::handle fallback);


using bridge::truthy;

// Ends every monitor thread before the interpreter shuts down (run at exit).
void stop_all_for_exit();

// Definitions of the module's parts.
void define_scheduler(py::module_& m);
void define_views(py::module_& m);

}  // namespace corvane::tickloom
