// The monitor thread's loop and the scan over every stored workflow: the host's records
// are read field by field as they come (no copy, no Python object made for a workflow
// that is not due); the Timer decides and keeps the memory.

#include "bridge/errors.hpp"
#include "calendar/clock.hpp"
#include "calendar/iso.hpp"
#include "calendar/pytext.hpp"
#include "calendar/schedule.hpp"
#include "tickloom/due.hpp"
#include "tickloom/python/binding.hpp"
#include "tickloom/python/scheduler.hpp"
#include "tickloom/python/views.hpp"

#include <fmt/format.h>

namespace corvane::tickloom {
namespace {

constexpr int kDebugLevel = 10;  // logging.DEBUG

// The monitor thread's view of its instance.
class Monitor final : public MonitorHost {
 public:
  explicit Monitor(py::handle self) : self_(self) {}

  bool running() override {
    return !state().exiting && truthy(self_.attr("_running")) && !truthy(self_.attr("_stop_event").attr("is_set")());
  }
  void check() override {
    try {
      check_all_workflows(self_);
    } catch (const std::exception&) {
      state().logger.error(fmt::format("Error checking workflow timers: {}", bridge::current_error().text));
    }
  }
  // The wait is the interpreter's own: the GIL is free until the event or the time-out.
  void wait() override { self_.attr("_stop_event").attr("wait")(state().wake_interval); }

 private:
  py::handle self_;
};

bool debug_enabled() { return truthy(state().logger.object().attr("isEnabledFor")(kDebugLevel)); }

void log(const due::Line& line) {
  const bridge::Logger& logger = state().logger;
  switch (line.level) {
    case due::Line::Level::debug: logger.debug(line.text); break;
    case due::Line::Level::info: logger.info(line.text); break;
    case due::Line::Level::warning: logger.warning(line.text); break;
  }
}

// storage.workflow_load(agent_path, workflow_id), by the interpreter's fast path: the
// first check after a start makes one for nearly every workflow.
py::object load_record(ScanContext& ctx, py::handle agent_path, py::handle workflow_id) {
  PyObject* args[] = {ctx.storage.ptr(), agent_path.ptr(), workflow_id.ptr()};
  PyObject* r =
      PyObject_VectorcallMethod(state().keys.workflow_load.ptr(), args, 3 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
  if (r == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

// The stored record's last run on the local clock, or none (no store, no record, no
// run, a text that is no time). A failing read is only a debug line.
std::optional<LocalDateTime> stored_last_run(ScanContext& ctx, py::handle agent_path, py::handle workflow_id) {
  const Keys& k = state().keys;
  try {
    py::object record = load_record(ctx, agent_path, workflow_id);
    if (!truthy(record)) return std::nullopt;
    py::object stored_text = get_field(record, k.last_run_at, py::none());
    if (!truthy(stored_text)) return std::nullopt;
    std::string text = utf8_text(stored_text);
    if (text.find('Z') != std::string::npos) text = calendar::pytext::replace_all(text, "Z", "+00:00");
    const auto parsed = calendar::parse_iso_datetime(text);
    if (!parsed) return std::nullopt;
    // Other components may write a zone; every time compared here is local and naive.
    return calendar::to_local(calendar::host::system_clock(), parsed->wall, parsed->offset_micros);
  } catch (const std::exception&) {
    const bridge::ErrorInfo e = bridge::current_error();
    if (ctx.debug) {
      state().logger.debug(
          fmt::format("Failed to restore workflow [{}] execution record from DB: {}", shown(workflow_id), e.text));
    }
  }
  return std::nullopt;
}

// Whether the stored record shows a run. A failing read only means the stored run is
// unknown here: the timer's own mark decides.
bool stored_run_shown(ScanContext& ctx, py::handle agent_path, py::handle workflow_id) {
  if (!truthy(ctx.storage)) return false;
  try {
    py::object record = load_record(ctx, agent_path, workflow_id);
    return truthy(record) && truthy(get_field(record, state().keys.last_run_at, py::none()));
  } catch (const std::exception&) {
    bridge::current_error();
    return false;
  }
}

// One workflow of a check, as the decision's callbacks reach it: one pointer each, so
// that no callback is allocated.
struct Probe {
  ScanContext* ctx;
  PyObject* agent_path;
  PyObject* workflow_id;
  PyObject* workflow;
};

Examined examined(const Probe& p, const std::string& key, const due::Inputs& in) {
  const Probe* q = &p;
  return {key,
          &in,
          {[q] { return shown(q->workflow_id); },
           [q] { return shown(get_field(q->workflow, state().keys.name, py::str(""))); }},
          [q] { return stored_last_run(*q->ctx, q->agent_path, q->workflow_id); },
          [q] { return stored_run_shown(*q->ctx, q->agent_path, q->workflow_id); }};
}

Decision decide(ScanContext& ctx, const std::string& key, const due::Inputs& in, py::handle agent_path,
                py::handle workflow_id, py::handle workflow, const Moment& at) {
  const Probe probe{&ctx, agent_path.ptr(), workflow_id.ptr(), workflow.ptr()};
  Decision d = ctx.timer->decide(examined(probe, key, in), at, truthy(ctx.storage), ctx.debug);
  for (const auto& line : d.lines) log(line);
  return d;
}

// What the decision reads of a schedule text, read once per text.
std::shared_ptr<const ScheduleCache::Read> inputs_of(Timer& timer, py::handle schedule) {
  if (const auto view = ascii_view(schedule)) {
    if (auto read = timer.schedules.find(*view)) return read;
  }
  std::string text = utf8_text(schedule);  // TypeError for a schedule that is no text
  if (auto read = timer.schedules.find(text)) return read;
  return timer.schedules.add(std::move(text), {DueInputs::of(read_schedule(schedule))});
}

// Appends str(value) as UTF-8.
void append_text(std::string& out, py::handle value) {
  if (const auto view = ascii_view(value)) {
    out += *view;
    return;
  }
  out += PyUnicode_Check(value.ptr()) ? utf8_text(value) : shown(value);
}

// The in-progress mark goes however the run ends.
struct Executing {
  Timer& timer;
  const std::string& key;
  Executing(Timer& t, const std::string& k) : timer(t), key(k) { timer.executing.put(key, true); }
  ~Executing() { timer.executing.erase(key); }
};

void check_agent(ScanContext& ctx, py::handle agent_path, Moment& at) {
  State& s = state();
  const Keys& k = s.keys;
  Timer& timer = *ctx.timer;
  py::object records = ctx.storage.attr("workflow_list")(agent_path);
  if (ctx.debug) {
    s.logger.debug(fmt::format("Workflow timer check: Agent {} has {} workflows", shown(agent_path), py::len(records)));
  }
  std::string agent;
  append_text(agent, agent_path);
  py::str empty("");
  py::bool_ yes(true);
  std::string key;
  for (py::handle record : records) {
    py::object workflow_id = get_field(record, k.workflow_id, py::none());
    if (!truthy(workflow_id)) workflow_id = get_field(record, k.id, py::none());
    if (!truthy(workflow_id)) continue;
    if (!truthy(get_field(record, k.enabled, yes))) continue;
    py::object schedule = get_field(record, k.schedule, empty);
    if (!truthy(schedule)) continue;
    const std::shared_ptr<const ScheduleCache::Read> read = inputs_of(timer, schedule);
    const due::Inputs& in = read->inputs;
    if (in.mode == "off") continue;
    if (ctx.debug) {
      s.logger.debug(fmt::format("Workflow [{}] schedule={} -> mode={}, time={}, interval={}s", shown(workflow_id),
                                 utf8_text(schedule), in.mode, in.target_time, in.interval_seconds));
    }
    key.assign(agent);
    key += ':';
    append_text(key, workflow_id);
    if (timer.executing.is_set(key)) continue;
    if (!decide(ctx, key, in, agent_path, workflow_id, record, at).due) continue;
    {
      Executing mark(timer, key);
      execute_workflow(ctx.self, agent_path, workflow_id, record);  // reports its own failures
    }
    // A run may take minutes: the workflows after it are decided at the time they are.
    at = Moment(now());
  }
}

}  // namespace

ScanContext ScanContext::of(py::handle self) {
  ScanContext c;
  c.self = py::reinterpret_borrow<py::object>(self);
  c.storage = self.attr("_storage");
  c.timer = shared_timer_of(self);
  c.debug = debug_enabled();
  return c;
}

std::string key_text_of(py::handle agent_path, py::handle workflow_id) {
  const auto text = [](py::handle v) { return PyUnicode_Check(v.ptr()) ? utf8_text(v) : shown(v); };
  return text(agent_path) + ":" + text(workflow_id);
}

void monitor_loop(py::handle self, std::int64_t generation) {
  const std::shared_ptr<Timer> timer = shared_timer_of(self);
  Monitor host(self);
  timer->monitor(generation, host);
}

void check_all_workflows(py::handle self) {
  State& s = state();
  sweep_pending_runs(self);
  ScanContext ctx = ScanContext::of(self);
  if (!truthy(ctx.storage)) return;
  py::object paths = ctx.storage.attr("get_all_agent_paths")();
  if (ctx.debug) {
    s.logger.debug(fmt::format("Workflow timer check: found {} agents", py::len(paths)));
  }
  Moment at(now());  // one reading of the clock for the check, renewed after each run
  for (py::handle agent_path : paths) {
    try {
      check_agent(ctx, agent_path, at);
    } catch (const std::exception&) {
      s.logger.error(fmt::format("Error checking workflow timers for agent [{}]: {}", shown(agent_path),
                                 bridge::current_error().text));
    }
  }
}

bool should_execute(ScanContext& ctx, const std::string& key, py::handle agent_path, py::handle workflow_id,
                    py::handle workflow, const DueInputs& in) {
  return decide(ctx, key, in, agent_path, workflow_id, workflow, Moment(now())).due;
}

py::object restore_cache_from_db(ScanContext& ctx, const std::string& key, py::handle agent_path,
                                 py::handle workflow_id, const DueInputs& in, const LocalDateTime& now) {
  if (!truthy(ctx.storage)) return py::none();
  const auto stored = stored_last_run(ctx, agent_path, workflow_id);
  if (!stored) return py::none();
  std::vector<due::Line> lines;
  const Probe probe{&ctx, agent_path.ptr(), workflow_id.ptr(), Py_None};
  Examined w = examined(probe, key, in);
  ctx.timer->restore(w, *stored, now, ctx.debug, lines);
  for (const auto& line : lines) log(line);
  return to_datetime(*stored);
}

void load_once_triggered_from_db(py::handle self) {
  State& s = state();
  const Keys& k = s.keys;
  py::object storage = self.attr("_storage");
  if (!truthy(storage)) return;
  try {
    Timer& timer = timer_of(self);
    const bool debug = debug_enabled();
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
          timer.once.put(key_text_of(agent_path, workflow_id), true);
          if (debug) {
            s.logger.debug(fmt::format("once workflow [{}] already executed, skipping", shown(workflow_id)));
          }
        }
      } catch (const std::exception&) {
        bridge::current_error();  // one agent's unreadable list must not cost the others their marks
      }
    }
    s.logger.info(fmt::format("Loaded {} once mode triggered records from DB", timer.once.size()));
  } catch (const std::exception&) {
    s.logger.warning(fmt::format("Failed to load once mode records: {}", bridge::current_error().text));
  }
}

}  // namespace corvane::tickloom
