#pragma once
// What the skill's parts share: the host's types, the interpreter's json, and the
// answers every step may give.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/coro.hpp"
#include "bridge/module_state.hpp"
#include "bridge/python.hpp"

namespace corvane::helmcall::binding {

struct State : bridge::SkillModule {};

inline State& state() { return bridge::ModuleState<State>::get(); }

// The entries of a class attribute holding paths (BLOCKED_PATHS, _SENSITIVE_PREFIXES),
// read from the skill object so that a host may adjust them.
std::vector<std::string> path_entries(py::handle self, const char* attribute);

py::object get_base_url(py::handle self);
bool is_sensitive_path(py::handle self, py::handle path);

// Declares the skill class, with the helpers and settings `attributes` holds after its
// parameters (execute.cpp, beside its body).
void define_skill(py::module_& m, std::vector<std::pair<std::string, py::object>> attributes);

// The decoded reply and the answers built from it.
py::object decode_reply(std::string_view content_type, std::string_view body);
py::object answer_reply(int status, py::handle reply);

py::object failure(py::handle error, py::handle data = py::handle());
py::object failure(std::string_view error);

}  // namespace corvane::helmcall::binding
