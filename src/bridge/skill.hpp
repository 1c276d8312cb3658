#pragma once
// Skill classes as the host finds them: subclasses of its own aiskills.base.Skill,
// made with type() at import, whose `execute` is a C++ coroutine.

#include <optional>
#include <string>
#include <vector>

#include "bridge/coro.hpp"
#include "bridge/python.hpp"

namespace corvane::bridge {

// The host's skill types, imported when a module loads.
struct HostSkillTypes {
  py::object skill;            // aiskills.base.Skill
  py::object skill_parameter;  // aiskills.base.SkillParameter
  py::object skill_result;     // aiskills.base.SkillResult

  static HostSkillTypes import();  // raises ImportError when the host lacks them
};

struct ParamSpec {
  std::string name;
  std::string type;  // "string", "integer", "float", "boolean", "object"
  std::string description;
  std::optional<bool> required;                   // passed as keyword when set
  std::optional<py::object> default_value;        // passed as keyword when set
  std::optional<std::vector<std::string>> enum_values;
};

// `execute(self, **kwargs)`: the call's keywords (positionals bound by name).
using ExecuteFn = Coro (*)(py::object self, py::dict kwargs);

struct SkillSpec {
  std::string class_name;  // e.g. "SystemInfoSkill"
  std::string doc;         // the class's doc text
  std::string name;        // command name
  std::string description;
  std::string category;
  std::optional<bool> dangerous;  // left to the base class when unset
  std::vector<ParamSpec> parameters;
  ExecuteFn execute = nullptr;
  // Names positional arguments of execute bind to; unset: the parameters' names.
  std::optional<std::vector<std::string>> execute_positional;
  // Further class attributes (static helpers and the like).
  std::vector<std::pair<std::string, py::object>> extra_attributes;
};

// Builds the class, sets it on `module` under its class name and answers it.
py::object define_skill(py::module_& module, const HostSkillTypes& host, const SkillSpec& spec);

}  // namespace corvane::bridge
