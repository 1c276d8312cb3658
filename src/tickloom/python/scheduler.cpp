// TickloomScheduler: the one workflow timer of the process, its wiring by the host,
// start and stop of the monitor thread, and the schedule-change operations.


#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "bridge/errors.hpp"
#include "bridge/hostclass.hpp"
#include "bridge/numbers.hpp"
#include "calendar/days.hpp"
#include "calendar/occurrence.hpp"
#include "tickloom/python/binding.hpp"
#include "tickloom/python/scheduler.hpp"
#include "tickloom/python/views.hpp"

#include <fmt/format.h>

#include <limits>
#include <vector>

namespace corvane::tickloom {
namespace {

using bridge::Call;

std::string flag(py::handle value) { return value.is_none() ? "False" : "True"; }

void drop_timing_state(py::handle self, py::handle agent_path, py::handle workflow_id) {
  Timer& timer = timer_of(self);
  const std::string key = key_text_of(agent_path, workflow_id);
  timer.cache.erase(key);
  timer.once.erase(key);
}

void initialize(py::handle self) {
  auto timer = std::make_shared<Timer>();
  self.attr("_storage") = py::none();
  self.attr("_engine") = py::none();
  self.attr("_running") = py::bool_(false);
  self.attr("_monitor_thread") = py::none();
  self.attr("_stop_event") = bridge::py_cache().threading.attr("Event")();
  self.attr("_workflow_cache") = cache_view(timer);
  self.attr("_executing") = executing_view(timer);
  self.attr("_skill_registry") = py::none();
  self.attr("_executor") = py::none();
  self.attr("_llm_client") = py::none();
  self.attr("_main_loop") = py::none();
  self.attr("_once_triggered") = once_view(timer);
  // Not named by the host: the runs that outlived their wait, the loop of a run on
  // the monitor thread, and the timer's own state.
  self.attr("_pending_runs") = py::list();
  self.attr("_run_loop") = py::none();
  self.attr("_timer_state") = timer_handle(timer);
}

void start(py::handle self) {
  State& s = state();
  if (truthy(self.attr("_running"))) return;
  if (self.attr("_storage").is_none()) {
    self.attr("_storage") = py::module_::import("core.agent_storage").attr("AgentStorage")();
  }
  if (self.attr("_engine").is_none()) {
    self.attr("_engine") = py::module_::import("core.workflow_engine").attr("WorkflowEngine")();
  }
  if (self.attr("_main_loop").is_none()) {
    // Only a running loop will ever run what is posted to it; without one, runs use
    // a loop of their own on the monitor thread.
    try {
      self.attr("_main_loop") = bridge::py_cache().get_running_loop();
    } catch (const py::error_already_set& e) {
      if (!e.matches(PyExc_RuntimeError)) throw;
      s.logger.error(
          "No running event loop at start and none set with set_main_loop(); workflow runs "
          "will use an event loop of their own on the monitor thread");
    }
  }
  load_once_triggered_from_db(self);
  self.attr("_running") = py::bool_(true);
  self.attr("_stop_event").attr("clear")();
  // Without a thread the timer is not running: a later start() must try again.
  try {
    const std::int64_t generation = timer_of(self).next_generation();
    py::object previous = self.attr("_monitor_thread");
    py::object owner = py::reinterpret_borrow<py::object>(self);
    // A thread that outlived stop()'s wait ends after its check; the new one waits
    // for that, so that two threads never check at once.
    py::cpp_function body([owner, previous, generation]() {
      if (!previous.is_none() && truthy(previous.attr("is_alive")())) previous.attr("join")();
      monitor_loop(owner, generation);
    });
    py::object thread = bridge::py_cache().threading.attr("Thread")(
        py::arg("target") = body, py::arg("name") = "TickloomMonitor", py::arg("daemon") = true);
    self.attr("_monitor_thread") = thread;
    thread.attr("start")();
  } catch (const std::exception&) {
    self.attr("_running") = py::bool_(false);
    throw;
  }
  bool known = false;
  for (py::handle timer : s.started) known = known || timer.is(self);
  if (!known) s.started.append(self);
  s.logger.info("TickloomScheduler started");
}

void stop(py::handle self) {
  self.attr("_running") = py::bool_(false);
  self.attr("_stop_event").attr("set")();
  py::object thread = self.attr("_monitor_thread");
  if (!thread.is_none() && truthy(thread.attr("is_alive")())) {
    // A run on the monitor thread's own loop may stop the timer; it cannot wait for itself.
    py::object current = bridge::py_cache().threading.attr("current_thread")();
    if (!current.is(thread)) thread.attr("join")(state().stop_wait);
  }
  state().logger.info("TickloomScheduler stopped");
}

void cancel_tasks_of(py::handle loop) {
  for (py::handle task : bridge::py_cache().asyncio.attr("all_tasks")(loop)) {
    task.attr("cancel")();
  }
}

void clear_tickloom(py::handle self, py::handle agent_path, py::handle workflow_id) {
  drop_timing_state(self, agent_path, workflow_id);
  state().logger.info(fmt::format("Workflow timer cleared: [{}]", shown(workflow_id)));
}

void schedule_workflow(py::handle self, py::handle agent_path, py::handle workflow_id, py::handle config) {
  State& s = state();
  const Keys& k = s.keys;
  py::object mode = get_field(config, k.mode, py::str("once"));
  if (PyUnicode_Check(mode.ptr()) && utf8_text(mode) == "off") {
    clear_tickloom(self, agent_path, workflow_id);
    return;
  }
  drop_timing_state(self, agent_path, workflow_id);
  py::object time = get_field(config, k.time, py::str("09:00"));
  py::object raw_seconds = get_field(config, k.interval_seconds, py::int_(0));
  // int(), as the host's own code reads the interval (texts of numbers too).
  py::object seconds = truthy(raw_seconds) ? bridge::py_cache().builtin_int(raw_seconds) : py::object(py::int_(0));

  const std::string mode_text = PyUnicode_Check(mode.ptr()) ? utf8_text(mode) : shown(mode);
  if (mode_text == "interval") {
    if (truthy(seconds.attr("__lt__")(60))) return;
    // The interval's next time is now plus the interval; the calendar's own rule
    // (no next time for an empty time text) would only ever log "?" here.
    std::optional<LocalDateTime> next;
    const auto value = bridge::index_within(seconds, std::numeric_limits<std::int64_t>::min(), 8'999'999'999'999LL);
    if (value) next = calendar::interval_after(now(), *value * LocalDateTime::kMicrosPerSecond);
    s.logger.info(fmt::format("Workflow timer set: [{}] mode=interval, interval={}s, next={}", shown(workflow_id),
                              shown(seconds), next ? next->hms_text() : "?"));
    return;
  }
  const std::string time_text = utf8_text(time);
  calendar::OccurrenceQuery q;
  q.mode = mode_text;
  q.target_time = time_text;
  const auto day_text = [&](const py::str& key) {
    py::object text = get_field(config, key, py::str(""));
    return truthy(text) ? std::optional<std::string>(utf8_text(text)) : std::nullopt;
  };
  if (const auto days = day_text(k.weekdays)) {
    const auto list = calendar::parse_weekdays(*days);
    q.weekdays.emplace(list.begin(), list.end());
  }
  if (const auto days = day_text(k.month_days)) {
    const auto list = calendar::parse_month_days(*days);
    q.month_days.emplace(list.begin(), list.end());
  }
  q.from = now();
  const auto next = calendar::next_occurrence(q);  // an out-of-clock time reaches the caller
  s.logger.info(fmt::format("Workflow timer set: [{}] mode={}, time={}, next={}", shown(workflow_id), mode_text,
                            time_text, next ? next->str_text().substr(0, 16) : "?"));
}

using bridge::Method;
using bridge::Param;
using bridge::Signature;

// A method of the host's that answers None.
template <class Body>
Method returning_none(const char* name, Signature signature, Body body) {
  return bridge::plain_method(name, std::move(signature), [body](Call& c) {
    body(c);
    return py::none();
  });
}

// The setters the host wires the timer with.
void add_wiring(std::vector<Method>& methods) {
  for (const char* member : {"storage", "engine"}) {
    const std::string attr = std::string("_") + member;
    methods.push_back(returning_none((std::string("set_") + member).c_str(), Signature{{Param::required(member)}},
                                     [attr](Call& c) { c.self.attr(attr.c_str()) = c.arg(0); }));
  }
  methods.push_back(
      returning_none("set_main_loop", Signature::of({"loop"}), [](Call& c) { c.self.attr("_main_loop") = c.arg(0); }));
  methods.push_back(returning_none(
      "set_runtime_components",
      Signature{{Param::with_default("skill_registry", py::none()), Param::with_default("executor", py::none()),
                 Param::with_default("llm_client", py::none())}},
      [](Call& c) {
        c.self.attr("_skill_registry") = c.arg(0);
        c.self.attr("_executor") = c.arg(1);
        c.self.attr("_llm_client") = c.arg(2);
        state().logger.info(
            fmt::format("Workflow timer runtime components injected: skill_registry={}, executor={}, llm_client={}",
                        flag(c.arg(0)), flag(c.arg(1)), flag(c.arg(2))));
      }));
}

py::object should_execute_method(Call& c) {
  DueInputs in;
  in.mode = utf8_text(c.arg(3));
  in.target_time = utf8_text(c.arg(4));
  for (py::handle d : c.arg(5)) in.weekdays.push_back(bridge::index_of(d));
  for (py::handle d : c.arg(6)) in.month_days.push_back(bridge::index_of(d));
  in.interval_seconds = bridge::index_of(c.arg(7));
  ScanContext ctx = ScanContext::of(c.self);
  py::handle agent = c.arg(0);
  py::handle wid = c.arg(1);
  return py::bool_(should_execute(ctx, key_text_of(agent, wid), agent, wid, c.arg(2), in));
}

py::object restore_cache_method(Call& c) {
  DueInputs in;
  in.mode = utf8_text(c.arg(3));
  in.target_time = utf8_text(c.arg(4));
  ScanContext ctx = ScanContext::of(c.self);
  return restore_cache_from_db(ctx, utf8_text(c.arg(0)), c.arg(1), c.arg(2), in, local_of_datetime(c.arg(5)));
}

// The monitor's steps, which tests and the host call one by one.
void add_scan_and_runs(std::vector<Method>& methods) {
  methods.push_back(
      returning_none("_load_once_triggered_from_db", {}, [](Call& c) { load_once_triggered_from_db(c.self); }));
  methods.push_back(returning_none("_check_all_workflows", {}, [](Call& c) { check_all_workflows(c.self); }));
  methods.push_back(bridge::plain_method("_should_execute_workflow",
                                         Signature::of({"agent_path", "workflow_id", "workflow", "mode", "target_time",
                                                        "weekdays", "month_days", "interval_seconds"}),
                                         &should_execute_method));
  methods.push_back(bridge::plain_method(
      "_restore_cache_from_db",
      Signature::of({"cache_key", "agent_path", "workflow_id", "mode", "target_time", "now", "today_str"}),
      &restore_cache_method));
  methods.push_back(
      returning_none("_monitor_loop", {}, [](Call& c) { monitor_loop(c.self, timer_of(c.self).generation()); }));
  const Signature run_signature = Signature::of({"agent_path", "workflow_id", "workflow"});
  methods.push_back(returning_none("_execute_workflow", run_signature,
                                   [](Call& c) { execute_workflow(c.self, c.arg(0), c.arg(1), c.arg(2)); }));
  methods.push_back(returning_none("_execute_in_new_loop", run_signature,
                                   [](Call& c) { execute_in_new_loop(c.self, c.arg(0), c.arg(1), c.arg(2)); }));
  methods.push_back(bridge::plain_method("_async_execute_workflow", run_signature, [](Call& c) {
    return async_execute_workflow(c.self, c.arg(0), c.arg(1), c.arg(2));
  }));
}

}  // namespace

void stop_all_for_exit() {
  // A daemon thread that is still inside this module when the interpreter finalizes
  // is torn down mid-frame, which kills the process on its way out. The host should
  // have stopped the timer; whatever still runs is ended here, while Python still runs.
  State& s = state();
  s.exiting = true;
  for (py::handle self : s.started) {
    try {
      self.attr("_running") = py::bool_(false);
      self.attr("_stop_event").attr("set")();
      py::object run_loop = self.attr("_run_loop");
      if (!run_loop.is_none() && !truthy(run_loop.attr("is_closed")())) {
        // A run in the monitor thread's own loop would die with the process anyway.
        run_loop.attr("call_soon_threadsafe")(py::cpp_function([run_loop] { cancel_tasks_of(run_loop); }));
      }
      py::object thread = self.attr("_monitor_thread");
      if (!thread.is_none() && truthy(thread.attr("is_alive")())) {
        thread.attr("join")(s.stop_wait);
      }
    } catch (const std::exception&) {
      bridge::current_error();  // exiting: go on with the next
    }
  }
}

void define_scheduler(py::module_& m) {
  std::vector<Method> methods;
  methods.push_back(returning_none("__init__", {}, [](Call& c) { initialize(c.self); }));
  methods.push_back(bridge::class_method("get_instance", {}, [](Call& c) -> py::object {
    py::object cls = c.self;
    if (cls.attr("_instance").is_none()) cls.attr("_instance") = cls();
    return cls.attr("_instance");
  }));
  add_wiring(methods);
  methods.push_back(returning_none("start", {}, [](Call& c) { start(c.self); }));
  methods.push_back(returning_none("stop", {}, [](Call& c) { stop(c.self); }));
  methods.push_back(returning_none("schedule_workflow", Signature::of({"agent_path", "workflow_id", "schedule_config"}),
                                   [](Call& c) { schedule_workflow(c.self, c.arg(0), c.arg(1), c.arg(2)); }));
  methods.push_back(returning_none("_clear_tickloom", Signature::of({"agent_path", "workflow_id"}),
                                   [](Call& c) { clear_tickloom(c.self, c.arg(0), c.arg(1)); }));
  add_scan_and_runs(methods);

  state().scheduler_class =
      bridge::define_class(m, {.name = "TickloomScheduler",
                               .doc = "The workflow timer: a monitor thread that checks every stored workflow once a "
                                      "minute and runs the due ones in the host's workflow engine.",
                               .attributes = {{"_instance", py::none()}},
                               .methods = std::move(methods)});
}

}  // namespace corvane::tickloom
