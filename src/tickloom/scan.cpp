// The monitor thread's loop, the scan over every stored workflow, the due decision and
// the restore of a workflow's last run from its stored record.

#include <algorithm>

#include "calendar/clock.hpp"
#include "calendar/iso.hpp"
#include "calendar/pytext.hpp"
#include "calendar/schedule.hpp"
#include "tickloom/binding.hpp"
#include "tickloom/scheduler.hpp"

namespace corvane::tickloom {
namespace {

using calendar::LocalDateTime;

constexpr int kDebugLevel = 10;  // logging.DEBUG

bool loop_should_run(py::handle self, std::int64_t generation) {
  if (state().exiting || !truthy(self.attr("_running"))) return false;
  if (truthy(self.attr("_stop_event").attr("is_set")())) return false;
  // A thread left over from an earlier start() ends as soon as it notices a newer one.
  return self.attr("_monitor_generation").cast<std::int64_t>() == generation;
}

std::string int_text(std::int64_t v) { return std::to_string(v); }

// map.pop(key, None)
void forget(py::handle map, py::handle key) {
  py::object r = map.attr("pop")(key, py::none());
}

py::object cache_entry(ScanContext& ctx, py::handle key) {
  return get_field(ctx.cache, key, py::none());
}

// cache.setdefault(key, {})
py::object ensure_entry(ScanContext& ctx, py::handle key) {
  py::object entry = cache_entry(ctx, key);
  if (!entry.is_none()) return entry;
  entry = py::dict();
  ctx.cache[key] = entry;
  return entry;
}

bool contains(const std::vector<std::int64_t>& list, std::int64_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool equals(py::handle a, py::handle b) {
  const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

LocalDateTime today_at(const LocalDateTime& now, const calendar::TimeOfDay& t) {
  return now.at_time(t.hour, t.minute);
}

std::string record_name(py::handle workflow) {
  return shown(get_field(workflow, state().keys.name, py::str("")));
}

bool due_once(ScanContext& ctx, py::handle key, py::handle agent_path, py::handle workflow_id,
              const DueInputs& in, const LocalDateTime& now) {
  const Keys& k = state().keys;
  if (truthy(get_field(ctx.once, key, py::none()))) return false;
  if (truthy(ctx.storage)) {
    try {
      py::object record = ctx.storage.attr("workflow_load")(agent_path, workflow_id);
      if (truthy(record) && truthy(get_field(record, k.last_run_at, py::none()))) {
        ctx.once[key] = py::bool_(true);
        return false;
      }
    } catch (const py::error_already_set&) {
      // A failing read only means the stored run is unknown here; the mark decides.
    } catch (const std::exception&) {
    }
  }
  // An unreadable time is refused as in the day modes: firing at once would run the
  // workflow at a moment nobody chose.
  const auto time = calendar::read_time_of_day(in.target_time);
  if (!time) {
    state().logger.warning(format("Workflow [%s] invalid time format: %s",
                                  {shown(workflow_id), in.target_time}));
    return false;
  }
  if (now < today_at(now, *time)) return false;
  ctx.once[key] = py::bool_(true);
  return true;
}

bool due_interval(ScanContext& ctx, py::handle key, py::handle workflow_id, py::handle workflow,
                  const DueInputs& in, py::handle entry, py::handle last_exec_time,
                  const LocalDateTime& now, const std::string& today) {
  const Keys& k = state().keys;
  if (in.interval_seconds < 60) {
    state().logger.warning(format("Workflow [%s] interval_seconds=%d invalid (minimum 60)",
                                  {shown(workflow_id), int_text(in.interval_seconds)}));
    return false;
  }
  if (!entry.is_none() && truthy(get_field(entry, k.interval_executing, py::bool_(false)))) {
    return false;
  }
  std::int64_t elapsed_micros = 0;
  if (truthy(last_exec_time)) {
    elapsed_micros = calendar::micros_between(local_of_datetime(last_exec_time), now);
    if (static_cast<double>(elapsed_micros) / 1e6 < static_cast<double>(in.interval_seconds)) {
      return false;
    }
  }
  state().logger.info(format(
      "Workflow timer triggered: [%s] %s, mode=interval, interval=%ds, elapsed=%ds",
      {shown(workflow_id), record_name(workflow), int_text(in.interval_seconds),
       int_text(elapsed_micros / LocalDateTime::kMicrosPerSecond)}));
  py::object target = ensure_entry(ctx, key);
  target[k.last_exec_time] = to_datetime(now);
  target[k.last_exec_date] = to_str(today);
  target[k.interval_executing] = py::bool_(true);
  return true;
}

bool due_by_day(ScanContext& ctx, py::handle key, py::handle workflow_id, py::handle workflow,
                const DueInputs& in, py::handle last_exec_date, const LocalDateTime& now,
                const std::string& today) {
  const Keys& k = state().keys;
  py::str today_text = to_str(today);
  if (equals(last_exec_date, today_text)) return false;
  const auto time = calendar::read_time_of_day(in.target_time);
  if (!time) {
    state().logger.warning(format("Workflow [%s] invalid time format: %s",
                                  {shown(workflow_id), in.target_time}));
    return false;
  }
  const int weekday = now.weekday();
  if (in.mode == "weekly" && !in.weekdays.empty() && !contains(in.weekdays, weekday)) return false;
  if (in.mode == "weekdays" && weekday > 4) return false;
  if (in.mode == "monthly" && !in.month_days.empty() && !contains(in.month_days, now.day())) {
    return false;
  }
  if (now < today_at(now, *time)) return false;
  state().logger.info(format(
      "Workflow timer triggered: [%s] %s, mode=%s, time=%s, current_time=%s",
      {shown(workflow_id), record_name(workflow), in.mode, in.target_time, now.hms_text()}));
  py::object target = ensure_entry(ctx, key);
  target[k.last_exec_date] = today_text;
  target[k.last_exec_time] = to_datetime(now);
  return true;
}

}  // namespace

ScanContext ScanContext::of(py::handle self) {
  ScanContext c;
  c.self = py::reinterpret_borrow<py::object>(self);
  c.storage = self.attr("_storage");
  c.cache = self.attr("_workflow_cache");
  c.once = self.attr("_once_triggered");
  c.executing = self.attr("_executing");
  c.debug = truthy(state().logger.object().attr("isEnabledFor")(kDebugLevel));
  return c;
}

void monitor_loop(py::handle self, std::int64_t generation) {
  State& s = state();
  while (loop_should_run(self, generation)) {
    try {
      check_all_workflows(self);
    } catch (const py::error_already_set& e) {
      s.logger.error(format("Error checking workflow timers: %s", {shown(e)}));
    } catch (const std::exception& e) {
      s.logger.error(format("Error checking workflow timers: %s", {e.what()}));
    }
    if (!loop_should_run(self, generation)) break;
    // The wait is the interpreter's own: the GIL is free until the event or the time-out.
    self.attr("_stop_event").attr("wait")(s.wake_interval);
  }
}

void check_all_workflows(py::handle self) {
  State& s = state();
  const Keys& k = s.keys;
  sweep_pending_runs(self);
  ScanContext ctx = ScanContext::of(self);
  if (!truthy(ctx.storage)) return;
  py::object paths = ctx.storage.attr("get_all_agent_paths")();
  if (ctx.debug) {
    s.logger.debug(format("Workflow timer check: found %d agents", {int_text(py::len(paths))}));
  }
  py::str empty("");
  py::bool_ yes(true);
  for (py::handle agent_path : paths) {
    try {
      py::object records = ctx.storage.attr("workflow_list")(agent_path);
      if (ctx.debug) {
        s.logger.debug(format("Workflow timer check: Agent %s has %d workflows",
                              {shown(agent_path), int_text(py::len(records))}));
      }
      for (py::handle record : records) {
        py::object workflow_id = get_field(record, k.workflow_id, py::none());
        if (!truthy(workflow_id)) workflow_id = get_field(record, k.id, py::none());
        if (!truthy(workflow_id)) continue;
        if (!truthy(get_field(record, k.enabled, yes))) continue;
        py::object schedule = get_field(record, k.schedule, empty);
        if (!truthy(schedule)) continue;
        calendar::Schedule parsed = read_schedule(schedule);
        if (parsed.mode == "off") continue;
        if (ctx.debug) {
          s.logger.debug(format("Workflow [%s] schedule=%s -> mode=%s, time=%s, interval=%ds",
                                {shown(workflow_id), utf8_text(schedule), parsed.mode,
                                 parsed.target_time, int_text(parsed.interval_seconds)}));
        }
        py::str key = workflow_key(agent_path, workflow_id);
        if (truthy(get_field(ctx.executing, key, py::none()))) continue;
        DueInputs in{std::move(parsed.mode), std::move(parsed.target_time),
                     std::vector<std::int64_t>(parsed.weekdays.begin(), parsed.weekdays.end()),
                     std::vector<std::int64_t>(parsed.month_days.begin(), parsed.month_days.end()),
                     parsed.interval_seconds};
        if (!should_execute(ctx, key, agent_path, workflow_id, record, in)) continue;
        ctx.executing[key] = yes;
        try {
          execute_workflow(self, agent_path, workflow_id, record);  // reports its own failures
        } catch (...) {
          forget(ctx.executing, key);
          throw;
        }
        forget(ctx.executing, key);
      }
    } catch (const py::error_already_set& e) {
      s.logger.error(format("Error checking workflow timers for agent [%s]: %s",
                            {shown(agent_path), shown(e)}));
    } catch (const std::exception& e) {
      s.logger.error(format("Error checking workflow timers for agent [%s]: %s",
                            {shown(agent_path), e.what()}));
    }
  }
}

bool should_execute(ScanContext& ctx, py::handle key, py::handle agent_path,
                    py::handle workflow_id, py::handle workflow, const DueInputs& in) {
  const Keys& k = state().keys;
  const LocalDateTime now = tickloom::now();
  if (in.mode == "once") return due_once(ctx, key, agent_path, workflow_id, in, now);

  const std::string today = now.date().text();
  py::str empty("");
  py::object entry = cache_entry(ctx, key);
  py::object last_date = entry.is_none() ? py::object(empty) : get_field(entry, k.last_exec_date, empty);
  py::object last_time = entry.is_none() ? py::none() : get_field(entry, k.last_exec_time, py::none());
  if (!truthy(last_date) && !truthy(last_time) && truthy(ctx.storage)) {
    restore_cache_from_db(ctx, key, agent_path, workflow_id, in, now);
    entry = cache_entry(ctx, key);
    last_date = entry.is_none() ? py::object(empty) : get_field(entry, k.last_exec_date, empty);
    last_time = entry.is_none() ? py::none() : get_field(entry, k.last_exec_time, py::none());
  }
  if (in.mode == "interval") {
    return due_interval(ctx, key, workflow_id, workflow, in, entry, last_time, now, today);
  }
  return due_by_day(ctx, key, workflow_id, workflow, in, last_date, now, today);
}

py::object restore_cache_from_db(ScanContext& ctx, py::handle key, py::handle agent_path,
                                 py::handle workflow_id, const DueInputs& in,
                                 const LocalDateTime& now) {
  State& s = state();
  const Keys& k = s.keys;
  if (!truthy(ctx.storage)) return py::none();
  try {
    py::object record = ctx.storage.attr("workflow_load")(agent_path, workflow_id);
    if (!truthy(record)) return py::none();
    py::object stored_text = get_field(record, k.last_run_at, py::none());
    if (!truthy(stored_text)) return py::none();
    const std::string text = calendar::pytext::replace_all(utf8_text(stored_text), "Z", "+00:00");
    const auto parsed = calendar::parse_iso_datetime(text);
    if (!parsed) return py::none();
    // Other components may write a zone; every time compared here is local and naive.
    const auto stored = calendar::to_local(calendar::host::system_clock(), parsed->wall, parsed->offset_micros);
    if (!stored) return py::none();

    py::object entry = ensure_entry(ctx, key);
    py::object stored_py = to_datetime(*stored);
    if (in.mode == "interval") {
      entry[k.last_exec_time] = stored_py;
      entry[k.last_exec_date] = to_str(stored->date().text());
      if (ctx.debug) {
        s.logger.debug(format("interval mode restored from DB: [%s] last_exec_time=%s",
                              {shown(workflow_id), stored->str_text()}));
      }
      return stored_py;
    }
    if (stored->date() == now.date()) {
      const auto time = calendar::read_time_of_day(in.target_time);
      if (time && *stored >= today_at(now, *time)) {
        entry[k.last_exec_date] = to_str(now.date().text());
        entry[k.last_exec_time] = stored_py;
        if (ctx.debug) {
          s.logger.debug(format(
              "Restored from DB: [%s] already executed after set time today (%s >= %s)",
              {shown(workflow_id), stored->hm_text(), in.target_time}));
        }
        return stored_py;
      }
      if (!time) {
        entry[k.last_exec_date] = to_str(now.date().text());
        entry[k.last_exec_time] = stored_py;
        if (ctx.debug) {
          s.logger.debug(format(
              "Restored from DB: [%s] target_time parse failed, conservatively skipping today",
              {shown(workflow_id)}));
        }
        return stored_py;
      }
    }
    entry[k.last_exec_time] = stored_py;
    if (stored->date() < now.date()) entry[k.last_exec_date] = to_str(stored->date().text());
    if (ctx.debug) {
      s.logger.debug(
          format("Restored from DB: [%s] last execution=%s (not today, trigger allowed)",
                 {shown(workflow_id), stored->str_text()}));
    }
    return stored_py;
  } catch (const py::error_already_set& e) {
    if (ctx.debug) {
      s.logger.debug(format("Failed to restore workflow [%s] execution record from DB: %s",
                            {shown(workflow_id), shown(e)}));
    }
  } catch (const std::exception& e) {
    if (ctx.debug) {
      s.logger.debug(format("Failed to restore workflow [%s] execution record from DB: %s",
                            {shown(workflow_id), e.what()}));
    }
  }
  return py::none();
}

void load_once_triggered_from_db(py::handle self) {
  State& s = state();
  const Keys& k = s.keys;
  py::object storage = self.attr("_storage");
  if (!truthy(storage)) return;
  try {
    py::object once = self.attr("_once_triggered");
    const bool debug = truthy(s.logger.object().attr("isEnabledFor")(kDebugLevel));
    py::object paths = storage.attr("get_all_agent_paths")();
    py::str empty("");
    for (py::handle agent_path : paths) {
      try {
        for (py::handle record : storage.attr("workflow_list")(agent_path)) {
          py::object workflow_id = get_field(record, k.id, py::none());
          if (!truthy(workflow_id)) workflow_id = get_field(record, k.workflow_id, py::none());
          py::object schedule = get_field(record, k.schedule, empty);
          if (!truthy(workflow_id) || !truthy(schedule)) continue;
          if (calendar::parse_schedule_string(utf8_text(schedule)).mode != "once") continue;
          if (!truthy(get_field(record, k.last_run_at, py::none()))) continue;
          once[workflow_key(agent_path, workflow_id)] = py::bool_(true);
          if (debug) {
            s.logger.debug(format("once workflow [%s] already executed, skipping",
                                  {shown(workflow_id)}));
          }
        }
      } catch (const py::error_already_set&) {
        // One agent's unreadable list must not cost the others their marks.
      } catch (const std::exception&) {
      }
    }
    s.logger.info(format("Loaded %d once mode triggered records from DB",
                         {int_text(static_cast<std::int64_t>(py::len(once)))}));
  } catch (const py::error_already_set& e) {
    s.logger.warning(format("Failed to load once mode records: %s", {shown(e)}));
  } catch (const std::exception& e) {
    s.logger.warning(format("Failed to load once mode records: %s", {e.what()}));
  }
}

}  // namespace corvane::tickloom
