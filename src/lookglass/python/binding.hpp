#pragma once
// What the binding files of aiskills.lookglass share.

#include "bridge/coro.hpp"
#include "bridge/errors.hpp"
#include "bridge/module_state.hpp"
#include "bridge/python.hpp"

namespace corvane::lookglass::binding {

struct State {
  bridge::SkillModule skills;  // the module, "corvane.skills.gui", the host's skill types
  py::module_ sys;
  py::module_ os_path;
  py::object round;       // builtins.round
  py::object json_loads;  // json.loads
  py::object index;       // operator.index
};

using Module = bridge::ModuleState<State>;
inline State& state() { return Module::get(); }

// The failure of a skill whose guarded block raised: "<prefix><error text>", logged at
// error level and answered.
py::object logged_failure(const char* prefix, const bridge::ErrorInfo& error);

// `_generate_screenshot_path()`.
py::object generate_screenshot_path();

bridge::Coro screenshot(py::object self, py::dict kwargs);
bridge::Coro window_list(py::object self, py::dict kwargs);
bridge::Coro window_focus(py::object self, py::dict kwargs);

}  // namespace corvane::lookglass::binding
