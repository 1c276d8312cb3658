#pragma once
// Python-typed values built through the standard library's own constructors, so the
// host gets real enum.Enum members and real dataclasses.

#include <string>
#include <utility>
#include <vector>

#include "bridge/python.hpp"

namespace corvane::bridge {

// enum.Enum(name, [(member, value), ...], type=str): members compare equal to their
// texts, as a `class X(str, Enum)` does.
py::object make_str_enum(const std::string& module_name, const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& members);

struct FieldSpec {
  std::string name;
  py::object type;             // annotation (a class or a text)
  py::object default_value;    // null handle: no default
  py::object default_factory;  // null handle: none
};

// dataclasses.make_dataclass with the given fields and extra namespace entries
// (methods made with make_method / make_classmethod).
py::object make_dataclass(const std::string& module_name, const std::string& name, const std::vector<FieldSpec>& fields,
                          py::dict namespace_entries);

}  // namespace corvane::bridge
