// Timed workflow runs: posted onto the host's main loop and waited for, or run in a
// fresh loop of the monitor thread's own when no usable main loop is known; the result
// is written back into the record and the workflow's cache entry released.

#include <algorithm>
#include <chrono>

#include "bridge/call.hpp"
#include "bridge/cache.hpp"
#include "bridge/coro.hpp"
#include "common/utf8.hpp"
#include "bridge/errors.hpp"
#include "tickloom/python/binding.hpp"
#include "tickloom/python/scheduler.hpp"
#include "tickloom/python/views.hpp"

#include <fmt/format.h>

namespace corvane::tickloom {
namespace {

// str() for log lines that must come out whatever the value does.
std::string safe_shown(py::handle value) {
  try {
    return shown(value);
  } catch (const std::exception&) {
    bridge::current_error();
    return "<unprintable>";
  }
}

bool usable_loop(py::handle loop) { return !loop.is_none() && !truthy(loop.attr("is_closed")()); }

// The end of a run, in either outcome: the interval counts from here.
void release_entry(py::handle self, const std::string& key, const LocalDateTime& end) {
  timer_of(self).cache.release(key, end);
}

void record_failure(py::handle self, const std::string& key, py::handle agent_path, py::handle workflow_id,
                    const std::string& error) {
  State& s = state();
  const Keys& k = s.keys;
  s.logger.error(fmt::format("Error executing workflow [{}]: {}", safe_shown(workflow_id), error));
  const LocalDateTime at = now();
  py::object storage = self.attr("_storage");
  if (truthy(storage)) {
    try {
      py::dict changes;
      changes[k.last_run_at] = to_str(at.iso_text());
      changes[k.last_status] = py::str("error");
      changes[k.last_error] = to_str(utf8::prefix(error, 500));
      storage.attr("workflow_update")(agent_path, workflow_id, changes);
    } catch (const std::exception&) {
      // The run has already been reported; a store that refuses even this is left be.
      bridge::current_error();
    }
  }
  release_entry(self, key, at);
}

bridge::Coro run_workflow(py::object self, py::object agent_path, py::object workflow_id, py::object workflow) {
  State& s = state();
  const Keys& k = s.keys;
  const std::string key = key_text_of(agent_path, workflow_id);
  std::optional<std::string> failure;
  try {
    py::object engine = self.attr("_engine");
    if (engine.is_none()) {
      engine = py::module_::import("core.workflow_engine").attr("WorkflowEngine")();
      self.attr("_engine") = engine;
    }
    py::dict variables;
    variables[k.trigger_source] = k.timer;
    py::object registry = self.attr("_skill_registry");
    py::object executor = self.attr("_executor");
    py::object llm_client = self.attr("_llm_client");
    py::object pending = s.run_keywords->call(engine.attr("run_workflow"), agent_path, workflow_id, variables, registry,
                                              executor, llm_client);
    py::object result = co_await pending;

    py::object status = result.attr("get")(k.status, "unknown");
    const int equal = PyObject_RichCompareBool(status.ptr(), py::str("completed").ptr(), Py_EQ);
    if (equal < 0) throw py::error_already_set();
    const bool completed = equal == 1;
    s.logger.info(fmt::format("Workflow timer execution completed: [{}] {}, result: {}", shown(workflow_id),
                              shown(get_field(workflow, k.name, py::str(""))),
                              completed ? std::string("Success") : "Failed(" + shown(status) + ")"));
    const LocalDateTime end = now();
    py::object storage = self.attr("_storage");
    if (truthy(storage)) {
      py::dict changes;
      changes[k.last_run_at] = to_str(end.iso_text());
      changes[k.last_status] = py::str(completed ? "completed" : "failed");
      py::object count = get_field(workflow, k.run_count, py::int_(0));
      PyObject* next = PyNumber_Add(count.ptr(), py::int_(1).ptr());
      if (next == nullptr) throw py::error_already_set();
      changes[k.run_count] = py::reinterpret_steal<py::object>(next);
      storage.attr("workflow_update")(agent_path, workflow_id, changes);
    }
    release_entry(self, key, end);
  } catch (py::error_already_set& e) {
    if (!bridge::is_ordinary(e)) {
      // Cancelled (or the process is going down): nothing is recorded, but an
      // interval workflow must not stay marked as running for ever.
      release_interval_mark(self, key);
      throw;
    }
    failure = shown(e);
  } catch (const std::exception&) {
    failure = bridge::current_error().text;
  }
  if (failure) record_failure(self, key, agent_path, workflow_id, *failure);
  co_return py::none();
}

// Waits (without the GIL) for a posted run, up to the run time-out. The wait is cut
// in slices so that it ends when the interpreter is about to exit: a thread still
// waiting then would be torn down in the middle of this C++ code.
void wait_for_run(py::handle future) {
  using Clock = std::chrono::steady_clock;
  State& s = state();
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(std::max(0.0, s.run_timeout)));
  for (;;) {
    const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    try {
      future.attr("result")(std::clamp(left, 0.0, 0.25));
      return;
    } catch (const py::error_already_set& e) {
      if (!e.matches(s.futures_timeout) || truthy(future.attr("done")())) throw;
      if (Clock::now() >= deadline || s.exiting) throw;
    }
  }
}

void close_run_loop(py::handle self, py::handle loop) {
  self.attr("_run_loop") = py::none();
  loop.attr("close")();
}

}  // namespace

py::object async_execute_workflow(py::handle self, py::handle agent_path, py::handle workflow_id, py::handle workflow) {
  return run_workflow(py::reinterpret_borrow<py::object>(self), py::reinterpret_borrow<py::object>(agent_path),
                      py::reinterpret_borrow<py::object>(workflow_id), py::reinterpret_borrow<py::object>(workflow))
      .into_python("TickloomScheduler._async_execute_workflow");
}

void release_interval_mark(py::handle self, const std::string& key) {
  try {
    timer_of(self).cache.release_interval(key, now());
  } catch (const std::exception&) {
    // Called on failure paths: the mark stays, as it would without this release.
    bridge::current_error();
  }
}

void sweep_pending_runs(py::handle self) {
  py::list pending = self.attr("_pending_runs");
  py::list kept;
  for (py::handle item : pending) {
    py::tuple run = py::reinterpret_borrow<py::tuple>(item);
    if (truthy(run[1].attr("done")())) continue;
    // A loop that has closed or stopped will not finish the run: its interval
    // workflow may be due again rather than wait for a restart.
    if (truthy(run[2].attr("is_closed")()) || !truthy(run[2].attr("is_running")())) {
      state().logger.warning(fmt::format(
          "Workflow [{}] run was lost with its stopped event loop; it may be scheduled again", safe_shown(run[3])));
      release_interval_mark(self, utf8_text(run[0]));
      continue;
    }
    kept.append(item);
  }
  self.attr("_pending_runs") = kept;
}

void execute_workflow(py::handle self, py::handle agent_path, py::handle workflow_id, py::handle workflow) {
  State& s = state();
  bool posted = false;
  std::optional<std::string> key;
  try {
    key = key_text_of(agent_path, workflow_id);
    py::object loop = self.attr("_main_loop");
    if (!usable_loop(loop)) {
      // The monitor thread's own current loop, if it has one: never the host's loop,
      // so after the first fallback run this stays the closed one.
      py::object current = py::none();
      try {
        current = bridge::py_cache().asyncio.attr("get_event_loop_policy")().attr("get_event_loop")();
      } catch (const py::error_already_set& e) {
        if (!e.matches(PyExc_RuntimeError)) throw;
      }
      self.attr("_main_loop") = current;
      loop = current;
      if (usable_loop(loop)) s.logger.info("Workflow timer dynamically refreshed event loop reference");
    }
    if (!usable_loop(loop)) {
      execute_in_new_loop(self, agent_path, workflow_id, workflow);
      return;
    }
    py::object coro = async_execute_workflow(self, agent_path, workflow_id, workflow);
    py::object future = bridge::py_cache().asyncio.attr("run_coroutine_threadsafe")(coro, loop);
    posted = true;
    // A run cancelled before its first step never reaches its own handler.
    py::object owner = py::reinterpret_borrow<py::object>(self);
    future.attr("add_done_callback")(py::cpp_function([owner, k = *key](py::object done) {
      if (truthy(done.attr("cancelled")())) release_interval_mark(owner, k);
    }));
    try {
      wait_for_run(future);
    } catch (const std::exception&) {
      const bridge::ErrorInfo e = bridge::current_error();
      s.logger.error(fmt::format("Workflow [{}] execution error: {}", safe_shown(workflow_id), e.text));
      // Left running in the host's loop; it records itself when it ends.
      if (!truthy(future.attr("done")())) {
        self.attr("_pending_runs")
            .attr("append")(
                py::make_tuple(to_str(*key), future, loop, py::reinterpret_borrow<py::object>(workflow_id)));
      }
    }
  } catch (const std::exception&) {
    const bridge::ErrorInfo e = bridge::current_error();
    s.logger.error(fmt::format("Failed to dispatch workflow [{}] execution: {}", safe_shown(workflow_id), e.text));
    if (!posted && key) release_interval_mark(self, *key);
  }
}

void execute_in_new_loop(py::handle self, py::handle agent_path, py::handle workflow_id, py::handle workflow) {
  State& s = state();
  try {
    py::module_ asyncio = bridge::py_cache().asyncio;
    py::object loop = asyncio.attr("new_event_loop")();
    asyncio.attr("set_event_loop")(loop);
    // Known while it runs, so that an exiting interpreter can cancel the run; closed
    // however the run ends.
    self.attr("_run_loop") = loop;
    try {
      loop.attr("run_until_complete")(async_execute_workflow(self, agent_path, workflow_id, workflow));
    } catch (const std::exception&) {
      close_run_loop(self, loop);  // closed however the run ends
      throw;
    }
    close_run_loop(self, loop);
  } catch (const std::exception&) {
    const bridge::ErrorInfo e = bridge::current_error();
    s.logger.error(
        fmt::format("Workflow [{}] execution failed in new event loop: {}", safe_shown(workflow_id), e.text));
  }
}

}  // namespace corvane::tickloom
