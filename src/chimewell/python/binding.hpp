#pragma once
// Shared by the binding files of aiskills.chimewell: the module's state, "now", and
// the reading and writing of the host's alarm maps for the core's rules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/coro.hpp"
#include "bridge/module_state.hpp"
#include "bridge/python.hpp"
#include "calendar/python/host_calendar.hpp"
#include "chimewell/record.hpp"
#include "chimewell/restore.hpp"

namespace corvane::chimewell::binding {

// Field names read on every pass of every alarm task, made once.
struct Keys {
  py::str alarm_id, mode, time, label, message, weekdays, month_days, interval_seconds;
  py::str max_triggers, enabled, trigger_count, last_triggered, next_trigger, created_at;
  py::str workflow_id, target_agentid, triggered_once;
  static Keys make();
};

struct State {
  bridge::SkillModule skill;  // the module, its logger, the host's skill types
  Keys keys;
  calendar::host::HostClock clock;  // a test may put its own "now" in (_set_clock)
  double max_wait = 86'400.0;       // seconds one wait of an alarm task may last
  double catchup_delay = 10.0;      // seconds a catch-up waits before it fires
  py::object scheduler_class;
};

using Module = bridge::ModuleState<State>;
inline State& state() { return Module::get(); }
inline const bridge::Logger& logger() { return state().skill.logger; }
inline const bridge::HostSkillTypes& host() { return state().skill.host; }
inline LocalDateTime now() { return state().clock.now(); }

// map.get(key, fallback), as every reader of a record looks a field up.
py::object field(py::handle map, py::handle key, py::handle fallback = py::none());

// A str's text (lone surrogates kept); none for anything else.
std::optional<std::string> text_of(py::handle value);
// A whole number: an int or a bool, a finite float cut toward zero; none for anything
// else. Values beyond the 64-bit range are held at its ends.
std::optional<std::int64_t> int_of(py::handle value);
// str(value) as UTF-8, for texts and log lines.
std::string shown(py::handle value);
// The first `count` characters of str(value).
std::string first_chars(py::handle value, std::size_t count);

// What the calendar needs of an alarm map (each field with its reader's default).
AlarmSchedule schedule_of(py::handle alarm);
// What the restore reads of a stored alarm map.
StoredAlarm stored_of(py::handle alarm);

// The changes as the storage update takes them, and written into the map itself.
py::dict changes_dict(const Changes& changes);
void write_into(py::handle alarm, const py::dict& changes);

// Writes progress through the engine's storage; a failing store is logged, not raised:
// the alarm goes on from the map it holds.
void save_progress(py::handle engine, py::handle agent_path, py::handle alarm_id, const py::dict& changes);

// The running event loop of this thread, or None.
py::object running_loop();

// The process's engine (AlarmScheduler.get_instance()).
py::object scheduler();

void define_engine(py::module_& m);
void define_skill(py::module_& m);
void define_store(py::module_& m);

// The restore's operations of the engine (restore_binding.cpp).
void schedule_all_for_agent(py::handle engine, py::handle agent_path);
bridge::Coro catchup_alarm(py::object engine, py::object agent_path, py::object alarm);

}  // namespace corvane::chimewell::binding
