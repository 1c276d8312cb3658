#pragma once
// Skill classes as the host finds them: subclasses of its own aiskills.base.Skill,
// made with type() at import, whose `execute` is a C++ coroutine.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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

// One declared parameter: what the host's SkillParameter says of it, and how execute
// takes it. Write it with the factories below, `param::text(name, description)` and the
// like, which make a required parameter; the chained calls say the rest.
struct ParamSpec {
  std::string name;
  std::string type;  // "string", "integer", "float", "boolean", "object"
  std::string description;
  std::optional<bool> required;             // passed as keyword when set
  std::optional<py::object> default_value;  // passed as keyword when set
  std::optional<std::vector<std::string>> enum_values;
  // Execute's own default where the declaration gives none (a `def execute(self,
  // path="")` whose declaration calls `path` required).
  std::optional<py::object> execute_fallback;
  bool only_in_kwargs = false;  // execute names it not; it reaches the keyword dict alone

  // Not required; the declared default, which execute takes as its own.
  template <class T>
  ParamSpec optional(T&& value) && {
    required = false;
    default_value = to_object(std::forward<T>(value));
    return std::move(*this);
  }
  // Not required and without a default: left out, it is absent from execute's dict.
  ParamSpec optional() && {
    required = false;
    return std::move(*this);
  }
  ParamSpec choices(std::vector<std::string> values) && {
    enum_values = std::move(values);
    return std::move(*this);
  }
  template <class T>
  ParamSpec execute_default(T&& value) && {
    execute_fallback = to_object(std::forward<T>(value));
    return std::move(*this);
  }
  ParamSpec in_kwargs() && {
    only_in_kwargs = true;
    return std::move(*this);
  }

 private:
  // 20, 0.5, true, "text" or any Python object.
  template <class T>
  static py::object to_object(T&& value) {
    if constexpr (std::is_base_of_v<py::handle, std::decay_t<T>>) {
      return py::reinterpret_borrow<py::object>(value);
    } else {
      return py::cast(std::forward<T>(value));
    }
  }
};

namespace param {
// A required parameter of the host's type: "string", "integer", "float", "boolean",
// "object".
inline ParamSpec of_type(std::string type, std::string name, std::string description) {
  return {std::move(name), std::move(type), std::move(description), true, std::nullopt, std::nullopt};
}
inline ParamSpec text(std::string name, std::string description) {
  return of_type("string", std::move(name), std::move(description));
}
inline ParamSpec integer(std::string name, std::string description) {
  return of_type("integer", std::move(name), std::move(description));
}
inline ParamSpec number(std::string name, std::string description) {
  return of_type("float", std::move(name), std::move(description));
}
inline ParamSpec boolean(std::string name, std::string description) {
  return of_type("boolean", std::move(name), std::move(description));
}
inline ParamSpec object(std::string name, std::string description) {
  return of_type("object", std::move(name), std::move(description));
}
}  // namespace param

// `execute(self, ...)`: every argument by name in one dict (see execute_signature).
using ExecuteFn = Coro (*)(py::object self, py::dict kwargs);

// The older form of a declaration, with execute's signature written out (by default
// `(**kwargs)`); SkillDecl derives it instead.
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

enum class SkillFlags : unsigned {
  none = 0,
  dangerous = 1u << 0,      // the class says `dangerous = True`
  agent_path = 1u << 1,     // execute takes `_agent_path=""` after the declared parameters
  keywords_only = 1u << 2,  // `execute(self, **kwargs)`: no declared parameter is named
};
constexpr SkillFlags operator|(SkillFlags a, SkillFlags b) {
  return static_cast<SkillFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has(SkillFlags set, SkillFlags flag) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

// A skill class as a module declares it. Execute's signature follows from `params`,
// each in order (but those `in_kwargs`) with its `execute_default`, else its declared
// default; a required one without either has none (a call without it is refused, as
// a def refuses it), any other without either is absent from the dict when not given.
// Then `_agent_path` (SkillFlags::agent_path) and `**kwargs`. Bound arguments and
// defaults reach the body's dict by name.
struct SkillDecl {
  std::string class_name;  // e.g. "SystemInfoSkill"
  std::string doc;         // the class's doc text
  std::string name;        // command name
  std::string description;
  std::string category;
  std::vector<ParamSpec> params;
  SkillFlags flags = SkillFlags::none;
  ExecuteFn execute = nullptr;
  // Further class attributes (static helpers and the like), after `parameters`.
  std::vector<std::pair<std::string, py::object>> extra_attributes;
};

// The signature of an execute that takes its declared parameters by name, in order
// (as SkillDecl says), then `extra` (such as `_agent_path` with its default), then
// any further keyword, accepted and ignored.
Signature declared_signature(const std::vector<ParamSpec>& parameters, std::vector<Param> extra = {});

// Builds the class, sets it on `module` under its class name and answers it.
py::object define_skill(py::module_& module, const SkillDecl& decl);
py::object define_skill(py::module_& module, const HostSkillTypes& host, const SkillSpec& spec);

}  // namespace corvane::bridge
