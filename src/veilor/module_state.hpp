#pragma once
// What the module binds once at load and every part of it uses: the host's logger
// "corvane.skills.veilor" and the host's skill types.

#include "bridge/logger.hpp"
#include "bridge/python.hpp"
#include "bridge/skill.hpp"

namespace corvane::veilor {

struct ModuleState {
  py::module_ module;
  bridge::Logger logger;
  bridge::HostSkillTypes host;
};

// Filled by the module body before anything else runs.
ModuleState& module_state();

inline const bridge::Logger& module_logger() { return module_state().logger; }

}  // namespace corvane::veilor
