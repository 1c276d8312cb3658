// The monitor thread's loop, the scan over every stored workflow, the due decision and
// the restore of a workflow's last run from its stored record.

#include <algorithm>

#include "calendar/clock.hpp"
#include "calendar/iso.hpp"
#include "calendar/pytext.hpp"
#include "calendar/schedule.hpp"
#include "bridge/errors.hpp"
#include "tickloom/binding.hpp"
#include "tickloom/due.hpp"
#include "tickloom/scheduler.hpp"

#include <fmt/format.h>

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

bool equals(py::handle a, py::handle b) {
  const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

due::Names names_of(py::handle workflow_id, py::handle workflow) {
  return {[workflow_id] { return shown(workflow_id); },
          [workflow] { return shown(get_field(workflow, state().keys.name, py::str(""))); }};
}

void log(const due::Line& line) {
  const bridge::Logger& logger = state().logger;
  switch (line.level) {
    case due::Line::Level::debug: logger.debug(line.text); break;
    case due::Line::Level::info: logger.info(line.text); break;
    case due::Line::Level::warning: logger.warning(line.text); break;
  }
}

// The timer's memory of a workflow as the decision reads it. A last run time that is
// no datetime is refused (TypeError), as comparing it would be.
due::Memory memory_of(py::handle entry, const std::string& today) {
  due::Memory m;
  if (entry.is_none()) return m;
  const Keys& k = state().keys;
  py::object time = get_field(entry, k.last_exec_time, py::none());
  if (truthy(time)) m.last_exec_time = local_of_datetime(time);
  py::object date = get_field(entry, k.last_exec_date, py::str(""));
  // Compared as the stored value would compare: only a text equal to today matches.
  if (PyUnicode_Check(date.ptr()) && equals(date, to_str(today))) m.last_exec_date = today;
  m.interval_executing = truthy(get_field(entry, k.interval_executing, py::bool_(false)));
  return m;
}

void apply(ScanContext& ctx, py::handle key, const due::Update& u) {
  if (u.empty()) return;
  const Keys& k = state().keys;
  py::object entry = ensure_entry(ctx, key);
  if (u.last_exec_date) entry[k.last_exec_date] = to_str(*u.last_exec_date);
  if (u.last_exec_time) entry[k.last_exec_time] = to_datetime(*u.last_exec_time);
  if (u.interval_executing) entry[k.interval_executing] = py::bool_(*u.interval_executing);
}

// Whether the stored record shows a run. A failing read only means the stored run is
// unknown here: the timer's own mark decides.
bool stored_run(ScanContext& ctx, py::handle agent_path, py::handle workflow_id) {
  if (!truthy(ctx.storage)) return false;
  try {
    py::object record = ctx.storage.attr("workflow_load")(agent_path, workflow_id);
    return truthy(record) && truthy(get_field(record, state().keys.last_run_at, py::none()));
  } catch (const std::exception&) {
    bridge::current_error();
    return false;
  }
}

bool due_once(ScanContext& ctx, py::handle key, py::handle agent_path, py::handle workflow_id,
              py::handle workflow, const DueInputs& in, const LocalDateTime& now) {
  const bool marked = truthy(get_field(ctx.once, key, py::none()));
  const bool stored = !marked && stored_run(ctx, agent_path, workflow_id);
  const due::OnceVerdict v = due::decide_once(in, marked, stored, now, names_of(workflow_id, workflow));
  for (const auto& line : v.lines) log(line);
  if (v.mark) ctx.once[key] = py::bool_(true);
  return v.due;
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
    } catch (const std::exception&) {
      s.logger.error(fmt::format("Error checking workflow timers: {}", bridge::current_error().text));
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
    s.logger.debug(fmt::format("Workflow timer check: found {} agents", py::len(paths)));
  }
  py::str empty("");
  py::bool_ yes(true);
  for (py::handle agent_path : paths) {
    try {
      py::object records = ctx.storage.attr("workflow_list")(agent_path);
      if (ctx.debug) {
        s.logger.debug(fmt::format("Workflow timer check: Agent {} has {} workflows",
                                   shown(agent_path), py::len(records)));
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
          s.logger.debug(fmt::format("Workflow [{}] schedule={} -> mode={}, time={}, interval={}s",
                                     shown(workflow_id), utf8_text(schedule), parsed.mode,
                                     parsed.target_time, parsed.interval_seconds));
        }
        py::str key = workflow_key(agent_path, workflow_id);
        if (truthy(get_field(ctx.executing, key, py::none()))) continue;
        const DueInputs in = DueInputs::of(parsed);
        if (!should_execute(ctx, key, agent_path, workflow_id, record, in)) continue;
        ctx.executing[key] = yes;
        // The mark goes however the run ends.
        struct Unmark {
          py::handle executing, key;
          ~Unmark() {
            // executing.pop(key, None), keeping any error on its way out intact.
            PyObject *type, *value, *tb;
            PyErr_Fetch(&type, &value, &tb);
            PyObject* r = PyObject_CallMethod(executing.ptr(), "pop", "OO", key.ptr(), Py_None);
            if (r == nullptr) PyErr_WriteUnraisable(executing.ptr());
            Py_XDECREF(r);
            PyErr_Restore(type, value, tb);
          }
        } unmark{ctx.executing, key};
        execute_workflow(self, agent_path, workflow_id, record);  // reports its own failures
      }
    } catch (const std::exception&) {
      s.logger.error(fmt::format("Error checking workflow timers for agent [{}]: {}",
                                 shown(agent_path), bridge::current_error().text));
    }
  }
}

bool should_execute(ScanContext& ctx, py::handle key, py::handle agent_path,
                    py::handle workflow_id, py::handle workflow, const DueInputs& in) {
  const LocalDateTime now = tickloom::now();
  if (in.mode == "once") return due_once(ctx, key, agent_path, workflow_id, workflow, in, now);

  const std::string today = now.date().text();
  py::object entry = cache_entry(ctx, key);
  due::Memory memory = memory_of(entry, today);
  const bool remembered = !entry.is_none() &&
                          (truthy(get_field(entry, state().keys.last_exec_date, py::str(""))) ||
                           truthy(get_field(entry, state().keys.last_exec_time, py::none())));
  if (!remembered && truthy(ctx.storage)) {
    restore_cache_from_db(ctx, key, agent_path, workflow_id, in, now);
    memory = memory_of(cache_entry(ctx, key), today);
  }
  const due::Verdict v = due::decide(in, memory, now, names_of(workflow_id, workflow));
  for (const auto& line : v.lines) log(line);
  if (v.due) apply(ctx, key, v.update);
  return v.due;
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
    const auto stored = calendar::to_local(calendar::host::system_clock(), parsed->wall,
                                           parsed->offset_micros);
    if (!stored) return py::none();
    const due::Restored r =
        due::restore(in, *stored, now, names_of(workflow_id, py::none()), ctx.debug);
    apply(ctx, key, r.update);
    if (r.line) log(*r.line);
    return to_datetime(*stored);
  } catch (const std::exception&) {
    const bridge::ErrorInfo e = bridge::current_error();
    if (ctx.debug) {
      s.logger.debug(fmt::format("Failed to restore workflow [{}] execution record from DB: {}",
                                 shown(workflow_id), e.text));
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
            s.logger.debug(fmt::format("once workflow [{}] already executed, skipping",
                                       shown(workflow_id)));
          }
        }
      } catch (const std::exception&) {
        bridge::current_error();  // one agent's unreadable list must not cost the others their marks
      }
    }
    s.logger.info(fmt::format("Loaded {} once mode triggered records from DB", py::len(once)));
  } catch (const std::exception&) {
    s.logger.warning(
        fmt::format("Failed to load once mode records: {}", bridge::current_error().text));
  }
}

}  // namespace corvane::tickloom
