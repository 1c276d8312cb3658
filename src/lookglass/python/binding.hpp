#pragma once
// What the binding files of aiskills.lookglass share.

#include "bridge/coro.hpp"
#include "bridge/errors.hpp"
#include "bridge/module_state.hpp"
#include "bridge/python.hpp"

namespace corvane::lookglass::binding {

struct State {
  bridge::SkillModule skills;  // the module, "corvane.skills.gui", the host's skill types
};

using Module = bridge::ModuleState<State>;
inline State& state() { return Module::get(); }

// The failure of a skill whose guarded block raised: "<prefix><error text>", logged at
// error level and answered.
py::object logged_failure(const char* prefix, const bridge::ErrorInfo& error);

// `_generate_screenshot_path()`.
py::object generate_screenshot_path();

// The skill classes, each declared beside its body.
void install_screenshot(py::module_& module);
void install_window_list(py::module_& module);
void install_window_focus(py::module_& module);

}  // namespace corvane::lookglass::binding
