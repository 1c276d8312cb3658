#pragma once
// The timer's C++ state on a TickloomScheduler instance: one Timer per instance, kept
// in its `_timer_state` attribute, and its maps shown under the host's names.

#include <memory>

#include "bridge/python.hpp"
#include "tickloom/timer.hpp"

namespace corvane::tickloom {

struct TimerHandle {
  std::shared_ptr<Timer> timer;
};

void define_views(py::module_& m);

// Mappings over the timer's tables, for `_workflow_cache`, `_once_triggered` and
// `_executing`, and the handle for `_timer_state`.
py::object cache_view(const std::shared_ptr<Timer>& timer);
py::object once_view(const std::shared_ptr<Timer>& timer);
py::object executing_view(const std::shared_ptr<Timer>& timer);
py::object timer_handle(const std::shared_ptr<Timer>& timer);

// The instance's timer (TypeError when `self` has none).
Timer& timer_of(py::handle self);
std::shared_ptr<Timer> shared_timer_of(py::handle self);

}  // namespace corvane::tickloom
