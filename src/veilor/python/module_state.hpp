#pragma once
// What aiskills.veilor binds once while it loads and every part of it uses: the kit's
// skill-module part (the module, its logger "corvane.skills.veilor", the host's skill
// types) and what the pool reads at each call.

#include "bridge/module_state.hpp"
#include "bridge/python.hpp"

namespace corvane::veilor {

struct State {
  bridge::SkillModule skills;
  py::dict globals;  // the module's __dict__: the pool reads its globals there at each call
  // ("agent_path",): release_browser's keyword, for the fast call that hands a browser back.
  py::tuple release_keywords = py::make_tuple(py::str("agent_path"));
};

using Module = bridge::ModuleState<State>;

inline State& state() { return Module::get(); }
inline const bridge::Logger& module_logger() { return state().skills.logger; }
inline const bridge::HostSkillTypes& host() { return state().skills.host; }

}  // namespace corvane::veilor
