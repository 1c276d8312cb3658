#pragma once
// TickloomScheduler's operations, shared by its binding files: the instance and its
// lifecycle (scheduler.cpp), the scan over the host's stored workflows (scan.cpp), the
// timed runs (runs.cpp). The timer's state is the C++ Timer of the instance
// (views.hpp); the host's collaborators stay attributes under the host's names.

#include <cstdint>
#include <memory>
#include <string>

#include "bridge/python.hpp"
#include "calendar/local_time.hpp"
#include "tickloom/due.hpp"
#include "tickloom/timer.hpp"

namespace corvane::tickloom {

using DueInputs = due::Inputs;

// What one check works with, read from the instance once.
struct ScanContext {
  py::object self;
  py::object storage;
  std::shared_ptr<Timer> timer;
  bool debug = false;  // the logger lets debug lines through
  static ScanContext of(py::handle self);
};

// The workflow key text: agent path + ":" + workflow id, each as str() shows it.
std::string key_text_of(py::handle agent_path, py::handle workflow_id);

// scan.cpp
void monitor_loop(py::handle self, std::int64_t generation);
void check_all_workflows(py::handle self);
bool should_execute(ScanContext& ctx, const std::string& key, py::handle agent_path, py::handle workflow_id,
                    py::handle workflow, const DueInputs& in);
py::object restore_cache_from_db(ScanContext& ctx, const std::string& key, py::handle agent_path,
                                 py::handle workflow_id, const DueInputs& in, const calendar::LocalDateTime& now);
void load_once_triggered_from_db(py::handle self);

// runs.cpp
void execute_workflow(py::handle self, py::handle agent_path, py::handle workflow_id, py::handle workflow);
void execute_in_new_loop(py::handle self, py::handle agent_path, py::handle workflow_id, py::handle workflow);
py::object async_execute_workflow(py::handle self, py::handle agent_path, py::handle workflow_id, py::handle workflow);
// Lets an interval workflow be due again after its run was lost (cancelled, never
// started, or left behind in a closed loop); the interval counts from now.
void release_interval_mark(py::handle self, const std::string& key);
// Drops timed-out runs that have ended, and releases those whose loop has closed.
void sweep_pending_runs(py::handle self);

}  // namespace corvane::tickloom
