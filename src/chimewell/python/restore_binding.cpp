// Bringing an agent's stored alarms back after a restart: refreshed trigger times, one
// timer task per live alarm, and one catch-up firing for a recurring alarm whose firing
// fell into the downtime. Catch-ups run on the host's loop and are stopped with the
// engine.

#include <vector>

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/numbers.hpp"
#include "bridge/text.hpp"
#include "chimewell/python/binding.hpp"

namespace corvane::chimewell::binding {
namespace {

using bridge::truthy;

struct Counts {
  int restored = 0;
  int caught_up = 0;
};

void restore_one(py::handle self, py::handle agent_path, py::handle alarm, const LocalDateTime& now, py::handle loop,
                 Counts& counts) {
  const Keys& k = state().keys;
  const RestorePlan plan = plan_restore(stored_of(alarm), now);
  if (!plan.active) return;
  py::object alarm_id = field(alarm, k.alarm_id, py::str(""));
  const std::string id16 = first_chars(alarm_id, 16);

  if (plan.missed == Missed::kInterval) {
    logger().info("Alarm [" + id16 + "] interval ModeMissed (elapsed=" + std::to_string(plan.elapsed_seconds) +
                  "s, interval=" + std::to_string(plan.interval_seconds) + "s), will retro-trigger");
  } else if (plan.missed == Missed::kToday) {
    logger().info("Alarm [" + id16 + "] Today's " + shown(field(alarm, k.time, py::str("09:00"))) +
                  " trigger was missed (service not running), will retro-trigger immediately");
  }
  if (plan.drop) {
    logger().warning("Alarm [" + id16 + "] next_trigger Expired and cannot recalculate，Skip");
    return;
  }
  if (plan.new_next) {
    const std::string old_text = first_chars(field(alarm, k.next_trigger), 19);
    py::dict changes;
    changes[k.next_trigger] = bridge::text_exact(plan.new_next->iso_text());
    write_into(alarm, changes);
    save_progress(self, agent_path, alarm_id, changes);
    logger().info("Alarm [" + id16 + "] next_trigger alreadypastperiod(" + old_text + ")，UpdateFor " +
                  plan.new_next->iso_text().substr(0, 19));
  }

  self.attr("schedule")(agent_path, alarm);
  ++counts.restored;
  if (plan.missed == Missed::kNo || !truthy(self.attr("_callback"))) return;
  if (loop.is_none()) {
    logger().error("No running event loop，Cannot retro-trigger alarm [" + id16 + "]");
    return;
  }
  // Kept until it ends, so that stop() reaches it and it is never collected half-way.
  py::object task = loop.attr("create_task")(catchup_alarm(py::reinterpret_borrow<py::object>(self),
                                                           py::reinterpret_borrow<py::object>(agent_path),
                                                           py::reinterpret_borrow<py::object>(alarm))
                                                 .into_python("AlarmScheduler._catchup_alarm"));
  py::object catchups = self.attr("_catchup_tasks");
  catchups.attr("add")(task);
  task.attr("add_done_callback")(catchups.attr("discard"));
  ++counts.caught_up;
}

// For each record, whether it is the last one of its alarm_id. A file can hold two
// records of one id (a hand edit, a merge); the engine keeps one task per id, so
// restoring both would fire one alarm's catch-up twice, each counting from its own
// copy. The last record read wins, as a map filled from the file in order keeps it.
std::vector<bool> last_of_each_id(const std::vector<py::object>& alarms) {
  const Keys& k = state().keys;
  std::vector<bool> last(alarms.size(), true);
  py::dict seen;  // alarm_id -> index of its latest record so far
  for (std::size_t i = 0; i < alarms.size(); ++i) {
    if (!PyDict_Check(alarms[i].ptr())) continue;  // its restore reports it
    try {
      py::object id = field(alarms[i], k.alarm_id, py::str(""));
      if (PyObject* earlier = PyDict_GetItemWithError(seen.ptr(), id.ptr())) {
        last[static_cast<std::size_t>(bridge::index_of(earlier))] = false;
      } else if (PyErr_Occurred()) {
        throw py::error_already_set();
      }
      seen[id] = py::int_(i);
    } catch (const std::exception&) {
      bridge::current_error();  // an id that cannot be a key matches no other record
    }
  }
  return last;
}

}  // namespace

void schedule_all_for_agent(py::handle self, py::handle agent_path) {
  py::object storage = self.attr("_storage");
  if (storage.is_none()) {
    logger().warning("AlarmScheduler Not yet injected AgentStorage，Cannot restore alarms");
    return;
  }
  std::vector<py::object> alarms;
  for (py::handle alarm : storage.attr("alarm_load")(agent_path)) {
    alarms.push_back(py::reinterpret_borrow<py::object>(alarm));
  }
  const LocalDateTime now = binding::now();
  py::object loop = running_loop();
  Counts counts;
  const std::vector<bool> last = last_of_each_id(alarms);
  const std::size_t total = alarms.size();
  for (std::size_t i = 0; i < total; ++i) {
    if (!last[i]) continue;
    py::handle alarm = alarms[i];
    try {
      restore_one(self, agent_path, alarm, now, loop, counts);
    } catch (const std::exception&) {
      // One record that cannot be read or scheduled leaves the others their timers.
      const bridge::ErrorInfo e = bridge::current_error();
      std::string id16;
      if (PyDict_Check(alarm.ptr())) {
        id16 = first_chars(field(alarm, state().keys.alarm_id, py::str("")), 16);
      }
      logger().error("Alarm [" + id16 + "] restore failed: " + e.text);
    }
  }
  logger().info("alreadyRecovery Agent [" + shown(agent_path) + "] 's " + std::to_string(counts.restored) + "/" +
                std::to_string(total) + "  Alarm (Retro-trigger: " + std::to_string(counts.caught_up) + ")");
}

bridge::Coro catchup_alarm(py::object self, py::object agent_path, py::object alarm) {
  State& s = state();
  const Keys& k = s.keys;
  const py::object alarm_id = field(alarm, k.alarm_id, py::str(""));
  const std::string id16 = first_chars(alarm_id, 16);
  const std::string label = shown(field(alarm, k.label, py::str("")));
  logger().info("⏰ RetroTrigger alarm: [" + id16 + "] " + label);
  co_await bridge::py_cache().asyncio.attr("sleep")(s.catchup_delay);

  py::object callback = self.attr("_callback");
  std::optional<bridge::ErrorInfo> failure;
  if (truthy(callback)) {
    try {
      co_await callback(agent_path, alarm);
    } catch (const std::exception&) {
      failure = bridge::current_error();
    }
  }
  if (failure) logger().error("Retro-triggerAlarm callback exception: " + failure->text);

  const std::int64_t count = int_of(field(alarm, k.trigger_count, py::int_(0))).value_or(0);
  const std::int64_t max = int_of(field(alarm, k.max_triggers, py::int_(0))).value_or(0);
  const CatchupOutcome outcome = after_catchup(count, max, binding::now());
  const py::dict changes = changes_dict(changes_of(outcome));
  write_into(alarm, changes);
  save_progress(self, agent_path, alarm_id, changes);
  if (outcome.limit) {
    // The catch-up was the alarm's last firing: its timer must not fire again.
    self.attr("cancel")(alarm_id);
    logger().info("Alarm " + shown(alarm_id) + " Max trigger count reached " + std::to_string(max) + "，Auto-disable");
  }
  logger().info("⏰ RetroTrigger alarmComplete: [" + id16 + "] " + label);
  co_return py::none();
}

}  // namespace corvane::chimewell::binding
