#pragma once
// TickloomScheduler's operations, shared by its three files: the instance and its
// lifecycle (scheduler.cpp), the scan and due decision (scan.cpp), the timed runs
// (runs.cpp). Every member lives as an attribute of the Python instance, so the host
// and tests see the state under its own names (_workflow_cache, _once_triggered, ...).

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/python.hpp"
#include "calendar/local_time.hpp"
#include "tickloom/due.hpp"

namespace corvane::tickloom {

using DueInputs = due::Inputs;

// The maps and the storage one check works with, read from the instance once.
struct ScanContext {
  py::object self;
  py::object storage;
  py::object cache;      // _workflow_cache
  py::object once;       // _once_triggered
  py::object executing;  // _executing
  bool debug = false;    // the logger lets debug lines through
  static ScanContext of(py::handle self);
};

// scan.cpp
void monitor_loop(py::handle self, std::int64_t generation);
void check_all_workflows(py::handle self);
bool should_execute(ScanContext& ctx, py::handle key, py::handle agent_path,
                    py::handle workflow_id, py::handle workflow, const DueInputs& in);
py::object restore_cache_from_db(ScanContext& ctx, py::handle key, py::handle agent_path,
                                 py::handle workflow_id, const DueInputs& in,
                                 const calendar::LocalDateTime& now);
void load_once_triggered_from_db(py::handle self);

// runs.cpp
void execute_workflow(py::handle self, py::handle agent_path, py::handle workflow_id,
                      py::handle workflow);
void execute_in_new_loop(py::handle self, py::handle agent_path, py::handle workflow_id,
                         py::handle workflow);
py::object async_execute_workflow(py::handle self, py::handle agent_path,
                                  py::handle workflow_id, py::handle workflow);
// Lets an interval workflow be due again after its run was lost (cancelled, never
// started, or left behind in a closed loop); the interval counts from now.
void release_interval_mark(py::handle self, py::handle key);
// Drops timed-out runs that have ended, and releases those whose loop has closed.
void sweep_pending_runs(py::handle self);

}  // namespace corvane::tickloom
