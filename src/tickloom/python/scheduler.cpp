// TickloomScheduler: the one workflow timer of the process, its wiring by the host,
// start and stop of the monitor thread, and the schedule-change operations.


#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "bridge/errors.hpp"
#include "calendar/days.hpp"
#include "calendar/occurrence.hpp"
#include "tickloom/python/binding.hpp"
#include "tickloom/python/scheduler.hpp"
#include "tickloom/python/views.hpp"

#include <fmt/format.h>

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
  self.attr("_stop_event") = py::module_::import("threading").attr("Event")();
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
    py::object thread = py::module_::import("threading").attr("Thread")(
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
    py::object current = py::module_::import("threading").attr("current_thread")();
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

void schedule_workflow(py::handle self, py::handle agent_path, py::handle workflow_id,
                       py::handle config) {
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
  py::object seconds = truthy(raw_seconds)
                           ? py::reinterpret_steal<py::object>(PyNumber_Long(raw_seconds.ptr()))
                           : py::object(py::int_(0));
  if (!seconds) throw py::error_already_set();

  const std::string mode_text = PyUnicode_Check(mode.ptr()) ? utf8_text(mode) : shown(mode);
  if (mode_text == "interval") {
    if (truthy(seconds.attr("__lt__")(60))) return;
    // The interval's next time is now plus the interval; the calendar's own rule
    // (no next time for an empty time text) would only ever log "?" here.
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(seconds.ptr(), &overflow);
    std::optional<LocalDateTime> next;
    if (overflow == 0 && value < 9'000'000'000'000LL) {
      next = calendar::interval_after(now(), value * LocalDateTime::kMicrosPerSecond);
    }
    s.logger.info(fmt::format("Workflow timer set: [{}] mode=interval, interval={}s, next={}",
                              shown(workflow_id), shown(seconds), next ? next->hms_text() : "?"));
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
  s.logger.info(fmt::format("Workflow timer set: [{}] mode={}, time={}, next={}",
                            shown(workflow_id), mode_text, time_text,
                            next ? next->str_text().substr(0, 16) : "?"));
}

using Body = std::function<py::object(Call&)>;

void add_method(py::dict& ns, const char* name, bridge::Signature signature, Body body) {
  ns[name] = bridge::make_method({name, std::string("TickloomScheduler.") + name,
                                  std::move(signature), std::move(body), ""});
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
        run_loop.attr("call_soon_threadsafe")(
            py::cpp_function([run_loop] { cancel_tasks_of(run_loop); }));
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
  py::dict ns;
  ns["__module__"] = py::str("core.tickloom");
  ns["__qualname__"] = py::str("TickloomScheduler");
  ns["__doc__"] = py::str(
      "The workflow timer: a monitor thread that checks every stored workflow once a "
      "minute and runs the due ones in the host's workflow engine.");
  ns["_instance"] = py::none();

  using bridge::Param;
  using bridge::Signature;
  add_method(ns, "__init__", {}, [](Call& c) {
    initialize(c.self);
    return py::none();
  });
  ns["get_instance"] = bridge::make_classmethod(
      {"get_instance", "TickloomScheduler.get_instance", {},
       [](Call& c) -> py::object {
         py::object cls = c.self;
         if (cls.attr("_instance").is_none()) cls.attr("_instance") = cls();
         return cls.attr("_instance");
       },
       ""});
  for (const char* member : {"storage", "engine"}) {
    const std::string setter = std::string("set_") + member;
    const std::string attr = std::string("_") + member;
    add_method(ns, setter.c_str(), Signature{{Param::required(member)}}, [attr](Call& c) {
      c.self.attr(attr.c_str()) = c.arg(0);
      return py::none();
    });
  }
  add_method(ns, "set_main_loop", Signature::of({"loop"}), [](Call& c) {
    c.self.attr("_main_loop") = c.arg(0);
    return py::none();
  });
  add_method(ns, "set_runtime_components",
             Signature{{Param::with_default("skill_registry", py::none()),
                        Param::with_default("executor", py::none()),
                        Param::with_default("llm_client", py::none())}},
             [](Call& c) {
               c.self.attr("_skill_registry") = c.arg(0);
               c.self.attr("_executor") = c.arg(1);
               c.self.attr("_llm_client") = c.arg(2);
               state().logger.info(fmt::format(
                   "Workflow timer runtime components injected: skill_registry={}, "
                   "executor={}, llm_client={}",
                   flag(c.arg(0)), flag(c.arg(1)), flag(c.arg(2))));
               return py::none();
             });
  add_method(ns, "start", {}, [](Call& c) {
    start(c.self);
    return py::none();
  });
  add_method(ns, "stop", {}, [](Call& c) {
    stop(c.self);
    return py::none();
  });
  add_method(ns, "schedule_workflow", Signature::of({"agent_path", "workflow_id", "schedule_config"}),
             [](Call& c) {
               schedule_workflow(c.self, c.arg(0), c.arg(1), c.arg(2));
               return py::none();
             });
  add_method(ns, "_clear_tickloom", Signature::of({"agent_path", "workflow_id"}), [](Call& c) {
    clear_tickloom(c.self, c.arg(0), c.arg(1));
    return py::none();
  });
  add_method(ns, "_load_once_triggered_from_db", {}, [](Call& c) {
    load_once_triggered_from_db(c.self);
    return py::none();
  });
  add_method(ns, "_check_all_workflows", {}, [](Call& c) {
    check_all_workflows(c.self);
    return py::none();
  });
  add_method(ns, "_should_execute_workflow",
             Signature::of({"agent_path", "workflow_id", "workflow", "mode", "target_time",
                            "weekdays", "month_days", "interval_seconds"}),
             [](Call& c) {
               DueInputs in;
               in.mode = utf8_text(c.arg(3));
               in.target_time = utf8_text(c.arg(4));
               for (py::handle d : c.arg(5)) in.weekdays.push_back(d.cast<std::int64_t>());
               for (py::handle d : c.arg(6)) in.month_days.push_back(d.cast<std::int64_t>());
               in.interval_seconds = c.arg(7).cast<std::int64_t>();
               ScanContext ctx = ScanContext::of(c.self);
               py::handle agent = c.arg(0);
               py::handle wid = c.arg(1);
               return py::object(py::bool_(should_execute(ctx, key_text_of(agent, wid), agent, wid,
                                                          c.arg(2), in)));
             });
  add_method(ns, "_restore_cache_from_db",
             Signature::of({"cache_key", "agent_path", "workflow_id", "mode", "target_time", "now",
                            "today_str"}),
             [](Call& c) {
               DueInputs in;
               in.mode = utf8_text(c.arg(3));
               in.target_time = utf8_text(c.arg(4));
               ScanContext ctx = ScanContext::of(c.self);
               return restore_cache_from_db(ctx, utf8_text(c.arg(0)), c.arg(1), c.arg(2), in,
                                            local_of_datetime(c.arg(5)));
             });
  add_method(ns, "_monitor_loop", {}, [](Call& c) {
    monitor_loop(c.self, timer_of(c.self).generation());
    return py::none();
  });
  const Signature run_signature = Signature::of({"agent_path", "workflow_id", "workflow"});
  add_method(ns, "_execute_workflow", run_signature, [](Call& c) {
    execute_workflow(c.self, c.arg(0), c.arg(1), c.arg(2));
    return py::none();
  });
  add_method(ns, "_execute_in_new_loop", run_signature, [](Call& c) {
    execute_in_new_loop(c.self, c.arg(0), c.arg(1), c.arg(2));
    return py::none();
  });
  add_method(ns, "_async_execute_workflow", run_signature, [](Call& c) {
    return async_execute_workflow(c.self, c.arg(0), c.arg(1), c.arg(2));
  });

  py::object cls = bridge::py_cache().type("TickloomScheduler", py::make_tuple(), ns);
  m.attr("TickloomScheduler") = cls;
  state().scheduler_class = cls;
}

}  // namespace corvane::tickloom
