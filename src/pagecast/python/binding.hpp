#pragma once
// What the two skill bodies of aiskills.pagecast share: the module's state, made
// while it loads, and the way texts and values cross from the host.

#include <optional>
#include <string>

#include "bridge/convert.hpp"
#include "bridge/coro.hpp"
#include "bridge/errors.hpp"
#include "bridge/module_state.hpp"
#include "bridge/python.hpp"
#include "bridge/text.hpp"
#include "docblocks/values.hpp"

namespace corvane::pagecast::binding {

struct State : bridge::SkillModule {};

inline State& state() { return bridge::ModuleState<State>::get(); }

// The text of a str parameter; nullopt for any other value.
std::optional<std::string> text_of(py::handle value);

// "'int' object has no attribute 'strip'": what the interpreter says where a text
// was expected and a method of it called.
std::string no_attribute(py::handle value, const char* method);

// "pdf-create" and "pdf-read", each set on the module.
void install_create(py::module_& module);
void install_read(py::module_& module);
py::object markdown_to_blocks(py::handle text);

}  // namespace corvane::pagecast::binding
