// core.tickloom: the workflow timer and the schedule calendar it reads schedules with.
// The calendar is the plain C++ library in src/calendar/, the timer's state and
// decisions the plain C++ Timer (src/tickloom/timer.hpp); the files here show them
// under the host's names and reach the host's storage, engine and loop.

#include "bridge/cache.hpp"
#include "tickloom/python/binding.hpp"

namespace tl = corvane::tickloom;

namespace {

py::object scheduler() { return tl::state().scheduler_class.attr("get_instance")(); }

void intern_keys(tl::Keys& k) {
  const auto make = [](const char* text) {
    PyObject* s = PyUnicode_InternFromString(text);
    if (s == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
  };
  k.workflow_id = make("workflow_id");
  k.id = make("id");
  k.enabled = make("enabled");
  k.schedule = make("schedule");
  k.name = make("name");
  k.last_run_at = make("last_run_at");
  k.run_count = make("run_count");
  k.last_exec_time = make("last_exec_time");
  k.last_exec_date = make("last_exec_date");
  k.interval_executing = make("interval_executing");
  k.last_status = make("last_status");
  k.last_error = make("last_error");
  k.status = make("status");
  k.trigger_source = make("_trigger_source");
  k.timer = make("timer");
  k.mode = make("mode");
  k.time = make("time");
  k.interval_seconds = make("interval_seconds");
  k.weekdays = make("weekdays");
  k.month_days = make("month_days");
  k.workflow_load = make("workflow_load");
}

}  // namespace

PYBIND11_MODULE(tickloom, m) {
  tl::State& s = corvane::bridge::ModuleState<tl::State>::create();
  s.logger = corvane::bridge::Logger::get("corvane.core.tickloom");
  intern_keys(s.keys);
  s.futures_timeout = corvane::bridge::py_cache().futures_timeout;
  s.run_keywords = std::make_unique<corvane::bridge::Keywords>(std::initializer_list<const char*>{
      "agent_path", "workflow_id", "variables", "skill_registry", "executor", "llm_client"});
  m.attr("logger") = s.logger.object();

  corvane::calendar::host::define_calendar(m, s.clock);
  corvane::calendar::host::define_schedule_strings(m);
  tl::define_views(m);
  tl::define_scheduler(m);

  corvane::bridge::py_cache().atexit_register(py::cpp_function([] { tl::stop_all_for_exit(); }));

  m.def("get_tickloom_scheduler", &scheduler, "The process's one TickloomScheduler.");
  m.def(
      "start_tickloom", [] { scheduler().attr("start")(); }, "Starts the workflow timer.");
  m.def(
      "stop_tickloom", [] { scheduler().attr("stop")(); }, "Stops the workflow timer.");

  // Test hooks: every "now" of this module from `fn()` (a naive datetime) instead of
  // the wall clock, None for the wall clock again; and the monitor's wake interval and
  // the waits for a posted run and for the monitor thread in stop(), in seconds.
  m.def(
      "_set_clock", [](py::object fn) { tl::state().clock.set_override(fn); }, py::arg("fn"));
  m.def(
      "_set_timing",
      [](double wake_interval, double run_timeout, double stop_wait) {
        tl::state().wake_interval = wake_interval;
        tl::state().run_timeout = run_timeout;
        tl::state().stop_wait = stop_wait;
      },
      py::arg("wake_interval") = 60.0, py::arg("run_timeout") = 300.0, py::arg("stop_wait") = 5.0);
}
