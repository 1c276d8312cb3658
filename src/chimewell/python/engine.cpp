// AlarmScheduler: one timer task per alarm on the host's event loop. Each task sleeps
// until its alarm's trigger (a day at most per wait), hands the alarm map to the
// host's callback, counts the firing and moves the map on to its following trigger.

#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "bridge/hostclass.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "calendar/occurrence.hpp"
#include "bridge/text.hpp"
#include "chimewell/python/binding.hpp"
#include "chimewell/timing.hpp"

namespace corvane::chimewell::binding {
namespace {

using bridge::Call;
using bridge::Coro;
using bridge::Signature;
using bridge::truthy;

// The engine begins stopped, with no callback and no storage. _tasks, _executing and
// _handover_waiters are all keyed by alarm id alone, without the agent path.
void initialize(py::handle self) {
  self.attr("_tasks") = py::dict();
  self.attr("_running") = py::bool_(false);
  self.attr("_callback") = py::none();
  self.attr("_storage") = py::none();
  self.attr("_executing") = py::dict();
  // Not named by the host: the catch-up firings of the restore, and the tasks waiting
  // for another firing of their alarm to be handed over.
  self.attr("_catchup_tasks") = py::set();
  self.attr("_handover_waiters") = py::dict();
}

// An unknown id does nothing. A found task may have ended already, because run_alarm() does not
// take itself out of _tasks when it returns; hence the done() test.
void cancel(py::handle self, py::handle alarm_id) {
  py::object task = self.attr("_tasks").attr("pop")(alarm_id, py::none());
  if (!task.is_none() && !truthy(task.attr("done")())) task.attr("cancel")();
}

// Timers and catch-up firings both end here, and their collections are emptied. A later start()
// only raises the flag again, so the alarms must then be scheduled anew.
void stop(py::handle self) {
  self.attr("_running") = py::bool_(false);
  py::dict tasks = self.attr("_tasks");
  for (auto item : tasks) item.second.attr("cancel")();
  tasks.clear();
  py::set catchups = self.attr("_catchup_tasks");
  // The loop runs over a list copy, so a change to the set while tasks are being cancelled cannot
  // upset the iteration.
  for (py::handle task : py::list(catchups)) task.attr("cancel")();
  catchups.clear();
  logger().info("AlarmScheduler Stop");
}

// Ends the executing mark of an alarm and wakes the tasks that wait for it.
void release_mark(py::handle self, py::handle alarm_id) {
  self.attr("_executing").attr("pop")(alarm_id, py::none());
  // The waiters' list is taken out before anyone is woken, so a task that has to wait again joins
  // a new list.
  py::object waiters = self.attr("_handover_waiters").attr("pop")(alarm_id, py::none());
  if (waiters.is_none()) return;
  for (py::handle future : waiters) {
    // A waiting task that was cancelled leaves its future done, and set_result() on a done future
    // would raise and keep the later ones from being woken.
    if (!truthy(future.attr("done")())) future.attr("set_result")(py::none());
  }
}

// A future that the end of the alarm's current hand-over completes.
py::object handover_future(py::handle self, py::handle alarm_id) {
  // Called from inside run_alarm(), where a loop is running. Several tasks may wait for one alarm;
  // setdefault gathers their futures in one list, which release_mark() completes together.
  py::object future = running_loop().attr("create_future")();
  py::object waiters = self.attr("_handover_waiters").attr("setdefault")(alarm_id, py::list());
  waiters.attr("append")(future);
  return future;
}

// A missing, empty or non-text value gives nullopt, which run_alarm() takes as "nothing to wait
// for".
std::optional<LocalDateTime> stored_trigger(py::handle alarm, py::handle fallback) {
  py::object value = field(alarm, state().keys.next_trigger, fallback);
  if (!truthy(value)) return std::nullopt;
  const auto text = text_of(value);
  if (!text) return std::nullopt;
  return read_stored_time(*text);
}

// The body of one timer task. The alarm map is its working state: each pass reads next_trigger
// from it, and each firing writes the following trigger back. Id and mode are read once, before
// the loop, so a later change of either in the map does not reach a running task.
Coro run_alarm(py::object self, py::object agent_path, py::object alarm) {
  State& s = state();
  const Keys& k = s.keys;
  const py::object alarm_id = field(alarm, k.alarm_id, py::str(""));
  const std::optional<std::string> mode = text_of(field(alarm, k.mode, py::str("once")));
  const std::string id_text = shown(alarm_id);
  for (;;) {
    // Tested at the top of each pass, so a task scheduled while the engine is stopped ends without
    // waiting if its first pass comes before start().
    if (!truthy(self.attr("_running"))) co_return py::none();
    const auto trigger = stored_trigger(alarm, py::none());
    if (!trigger) co_return py::none();
    // A long wait is cut into pieces of at most max_wait. With the default of 86400 seconds, a
    // trigger 30 hours off is reached by one wait of 86400 seconds and, after a pass that finds it
    // not yet due, a second of about 21600.
    const double wait =
        std::min(static_cast<double>(wait_micros(*trigger, now())) / LocalDateTime::kMicrosPerSecond, s.max_wait);
    co_await bridge::py_cache().asyncio.attr("sleep")(wait);

    const LocalDateTime wake = now();
    // The map is shared and may have changed during the sleep, so the trigger is read again. Not
    // due, or gone, means another pass: the top of the loop then sleeps on or ends the task.
    const auto served = stored_trigger(alarm, py::str(""));
    if (!served || !is_due(*served, wake)) continue;
    if (truthy(self.attr("_executing").attr("__contains__")(alarm_id))) {
      // Another task of this alarm is still handing a firing over: wait for its end.
      logger().debug("Alarm [" + id_text + "] Currently executing，Skip this trigger");
      co_await handover_future(self, alarm_id);
      // Back to the top rather than straight on to firing: the other task may have moved the
      // trigger on. It writes the map after releasing its mark but with no await in between, so a
      // woken task that shares the map sees the new trigger.
      continue;
    }

    logger().info("⏰ Alarm triggered: [" + id_text + "] " + shown(field(alarm, k.label, py::str(""))));
    // Nothing is awaited between the test of the mark and this line, so two tasks on the loop
    // cannot both find the alarm free and fire it.
    self.attr("_executing")[alarm_id] = py::bool_(true);
    py::object callback = self.attr("_callback");
    std::optional<bridge::ErrorInfo> failure;
    bool released = false;
    // With no callback set, the hand-over is skipped, yet the firing is still counted and the
    // trigger moved on.
    if (truthy(callback)) {
      try {
        co_await callback(agent_path, alarm);
      } catch (const std::exception&) {
        release_mark(self, alarm_id);  // on every way out, a cancellation's included
        released = true;
        failure = bridge::current_error();
      }
    }
    if (!released) release_mark(self, alarm_id);
    // A failure recorded here does not stop the pass: the firing counts and the alarm goes on to
    // its following trigger instead of repeating this one.
    if (failure) logger().error("Alarm callback exception: " + failure->text);

    // Read after the callback, so changes it made to the time or the days count for the following
    // trigger. The mode alone is put back to the one the task began with.
    AlarmSchedule schedule = schedule_of(alarm);
    schedule.mode = mode;
    // Stored counts are ours; a value of another kind restarts the count.
    const std::int64_t count = int_of(field(alarm, k.trigger_count, py::int_(0))).value_or(0);
    const std::int64_t max = int_of(field(alarm, k.max_triggers, py::int_(0))).value_or(0);
    FiringOutcome outcome;
    try {
      // Reckoned from the trigger that was served, as read before the callback, even if the
      // callback has since rewritten next_trigger in the map.
      outcome = after_firing(schedule, count, max, *served, wake);
    } catch (const calendar::InvalidClockTime& e) {
      // Storage must not call an alarm enabled that nothing waits for any more.
      logger().error("Alarm " + id_text + " has no following trigger: " + e.what());
      outcome = {plus_one(count), wake, FiringEnd::kNoNext, std::nullopt};
    }
    const py::dict changes = changes_dict(changes_of(outcome));
    // The map is written before storage is tried. The next pass waits on the map's trigger; left
    // unchanged, it would still be due and the alarm would fire again at once.
    write_into(alarm, changes);
    save_progress(self, agent_path, alarm_id, changes);
    if (outcome.end == FiringEnd::kLimit) {
      logger().info("Alarm " + id_text + " Max trigger count reached " + std::to_string(max) + "，Auto-disable");
    }
    if (outcome.end != FiringEnd::kGoesOn) co_return py::none();
  }
}

// Turns a borrowed handle into an owning reference. A coroutine lives on after the call that made
// it, so its arguments must not depend on the caller's references.
py::object object_of(py::handle value) { return py::reinterpret_borrow<py::object>(value); }

py::object run_alarm_coroutine(py::handle self, py::handle agent_path, py::handle alarm) {
  return run_alarm(object_of(self), object_of(agent_path), object_of(alarm)).into_python("AlarmScheduler._run_alarm");
}

// Replaces the alarm's timer, if it has one, with a new task. An alarm without an id is ignored,
// since the id is the key of _tasks.
void schedule(py::handle self, py::handle agent_path, py::handle alarm) {
  const Keys& k = state().keys;
  py::object alarm_id = field(alarm, k.alarm_id, py::str(""));
  if (!truthy(alarm_id)) return;
  // Done before the trigger is worked out, so when one of the early returns below is taken the
  // alarm is left with no timer, not with its former one.
  cancel(self, alarm_id);

  std::optional<std::string> stored;
  if (py::object nt = field(alarm, k.next_trigger); truthy(nt)) stored = text_of(nt);
  std::optional<std::string_view> stored_view;
  // The view points into `stored`, which therefore has to live until trigger_to_wait_for() has
  // returned.
  if (stored) stored_view = *stored;
  const auto next = trigger_to_wait_for(stored_view, schedule_of(alarm), now());
  if (!next) {
    logger().warning("Alarm " + shown(alarm_id) + " Cannot calculateNext trigger time，Skip");
    return;
  }
  const std::string next_text = next->iso_text();
  // run_alarm() takes its trigger from the map, so this must be set before the task runs; without
  // a trigger there the task would end on its first pass. Storage is not updated here.
  alarm[k.next_trigger] = bridge::text_exact(next_text);
  py::object loop = running_loop();
  if (loop.is_none()) {
    logger().error("Cannot get event loop，Alarm " + shown(alarm_id) + " Scheduling failed");
    return;
  }
  // The entry in _tasks also keeps the task alive, as the event loop itself holds only weak
  // references to tasks.
  self.attr("_tasks")[alarm_id] = loop.attr("create_task")(run_alarm_coroutine(self, agent_path, alarm));
  logger().info("Alarm scheduled: [" + shown(alarm_id) + "] " + shown(field(alarm, k.label, py::str(""))) + " → " +
                next_text);
}

}  // namespace

void define_engine(py::module_& m) {
  using bridge::plain_method;
  // Wraps a body that returns nothing into a method that returns None. It takes a plain function
  // pointer, so only lambdas without captures fit.
  const auto none_after = [](void (*body)(Call&)) {
    return [body](Call& c) {
      body(c);
      return py::object(py::none());
    };
  };
  bridge::ClassSpec spec;
  spec.name = "AlarmScheduler";
  spec.doc =
      "The alarm engine: one timer task per scheduled alarm on the host's event loop, "
      "handing each reminder to the host's callback when it falls due.";
  spec.attributes.emplace_back(
      "get_instance", bridge::make_classmethod({"get_instance", "AlarmScheduler.get_instance", Signature::of({}),
                                                [](Call& c) -> py::object {
                                                  // The instance is kept in a module attribute, not in
                                                  // a C++ static, so putting None there makes the next
                                                  // call build a new engine. Called on the class,
                                                  // c.self is the class itself, and calling it creates
                                                  // the instance.
                                                  py::module_& module = state().skill.module;
                                                  if (module.attr("_scheduler_instance").is_none()) {
                                                    module.attr("_scheduler_instance") = c.self();
                                                  }
                                                  return module.attr("_scheduler_instance");
                                                },
                                                "The process's one alarm engine, made on first use."}));
  spec.methods = {
      plain_method("__init__", Signature::of({}), none_after([](Call& c) { initialize(c.self); })),
      plain_method("set_storage", Signature::of({"storage"}),
                   none_after([](Call& c) { c.self.attr("_storage") = c.arg(0); })),
      plain_method("set_callback", Signature::of({"callback"}),
                   none_after([](Call& c) { c.self.attr("_callback") = c.arg(0); })),
      plain_method("start", Signature::of({}), none_after([](Call& c) {
                     // A second start() changes nothing and logs nothing.
                     if (truthy(c.self.attr("_running"))) return;
                     c.self.attr("_running") = py::bool_(true);
                     logger().info("AlarmScheduler Start");
                   })),
      plain_method("stop", Signature::of({}), none_after([](Call& c) { stop(c.self); })),
      plain_method("schedule", Signature::of({"agent_path", "alarm"}),
                   none_after([](Call& c) { schedule(c.self, c.arg(0), c.arg(1)); })),
      plain_method("cancel", Signature::of({"alarm_id"}), none_after([](Call& c) { cancel(c.self, c.arg(0)); })),
      bridge::coroutine_method("_run_alarm", Signature::of({"agent_path", "alarm"}),
                               [](Call c) { return run_alarm(c.self, object_of(c.arg(0)), object_of(c.arg(1))); }),
      plain_method("schedule_all_for_agent", Signature::of({"agent_path"}),
                   none_after([](Call& c) { schedule_all_for_agent(c.self, c.arg(0)); })),
      bridge::coroutine_method("_catchup_alarm", Signature::of({"agent_path", "alarm"}),
                               [](Call c) { return catchup_alarm(c.self, object_of(c.arg(0)), object_of(c.arg(1))); }),
  };
  state().scheduler_class = bridge::define_class(m, spec);
  // get_instance() reads this attribute before it ever writes it, so it has to exist from the
  // start.
  m.attr("_scheduler_instance") = py::none();
}

}  // namespace corvane::chimewell::binding
