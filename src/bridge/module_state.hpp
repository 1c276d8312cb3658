#pragma once
// What a module looks up once while it loads and every part of it uses later: the
// host's logger and skill types, interned names, classes it made. One holder for all
// modules, so none keeps a global pointer of its own.

#include <utility>

#include "bridge/logger.hpp"
#include "bridge/python.hpp"
#include "bridge/skill.hpp"

namespace corvane::bridge {

// The part every skill module has: itself, its host logger and the host's skill types.
struct SkillModule {
  py::module_ module;
  Logger logger;
  HostSkillTypes host;
};

// One State per module, made by the module body before anything reads it and never
// freed: its Python objects must not be destroyed after the interpreter has gone.
template <class State>
class ModuleState {
 public:
  template <class... Args>
  static State& create(Args&&... args) {
    instance_ = new State{std::forward<Args>(args)...};
    return *instance_;
  }
  static State& get() { return *instance_; }
  static bool ready() { return instance_ != nullptr; }

 private:
  static inline State* instance_ = nullptr;
};

}  // namespace corvane::bridge
