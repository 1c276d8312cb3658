#pragma once
// Skill classes as the host finds them: subclasses of its own aiskills.base.Skill,
// made with type() at import, whose `execute` is a C++ coroutine.

#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "bridge/callable.hpp"
#include "bridge/coro.hpp"
#include "bridge/python.hpp"

namespace corvane::bridge {

// The fields of one SkillResult; a null handle leaves the field to the class's default.
struct ResultFields {
  bool success = false;
  py::handle message;
  py::handle error;
  py::handle data;
  py::handle files;
  py::handle output;
};

// The host's skill types, imported when a module loads.
struct HostSkillTypes {
  py::object skill;            // aiskills.base.Skill
  py::object skill_parameter;  // aiskills.base.SkillParameter
  py::object skill_result;     // aiskills.base.SkillResult

  static HostSkillTypes import();  // raises ImportError when the host lacks them

  // SkillResult(success=..., <the fields given>=...) through the host's own class, by
  // the fast call with interned keyword names.
  py::object result(const ResultFields& fields) const;
  // The two most common shapes: SkillResult(success=True, message=...) and
  // SkillResult(success=False, error=...); texts are UTF-8.
  py::object ok(std::string_view message) const;
  py::object fail(std::string_view error) const;
};

struct ParamSpec {
  std::string name;
  std::string type;  // "string", "integer", "float", "boolean", "object"
  std::string description;
  std::optional<bool> required;                   // passed as keyword when set
  std::optional<py::object> default_value;        // passed as keyword when set
  std::optional<std::vector<std::string>> enum_values;
};

// `execute(self, ...)`: every argument by name in one dict (see execute_signature).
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
  // The signature of execute after `self`; by default `(**kwargs)`. Bound arguments
  // and defaults reach the body's dict by name, whatever the signature.
  Signature execute_signature = Signature::keywords();
  // Further class attributes (static helpers and the like).
  std::vector<std::pair<std::string, py::object>> extra_attributes;
};

// The signature of an execute that takes its declared parameters by name, in order:
// each with its declared default (a required one without), then `extra` (such as
// `_agent_path` with its default), then any further keyword, accepted and ignored.
Signature declared_signature(const std::vector<ParamSpec>& parameters, std::vector<Param> extra = {});

// Builds the class, sets it on `module` under its class name and answers it.
py::object define_skill(py::module_& module, const HostSkillTypes& host, const SkillSpec& spec);

}  // namespace corvane::bridge
