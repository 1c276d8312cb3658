#pragma once
// What the host module's skill bodies share: the host's types and the interpreter's
// modules looked up at load, the probe's whereabouts, and the result shapes.

#include <string_view>

#include "bridge/coro.hpp"
#include "bridge/python.hpp"
#include "bridge/skill.hpp"
#include "hostprobe/probe.hpp"

namespace corvane::hostprobe::binding {

struct Loaded {
  bridge::HostSkillTypes host;
  py::module_ module;  // aiskills.hostprobe itself
  py::module_ os;
  py::module_ sys;
  py::module_ platform;
  py::module_ pathlib;
  py::object round;  // builtins.round
};

// Filled once while the module loads; never freed (the interpreter outlives it).
Loaded& loaded();
void set_loaded(Loaded* value);

// Where the probe reads: the module's `_procfs_path` (a test points it elsewhere).
ProbeSource probe_source();

py::object success(py::object data, py::object message);
py::object success(py::object data);
py::object failure(py::object error_text);

// Runs `body`; an ordinary error (a Python Exception or a C++ exception) becomes a
// failure with the error's own text. KeyboardInterrupt and the like pass.
template <class Body>
py::object guarded(Body&& body);

// Texts from and to the operating system's bytes, as the interpreter converts them
// (surrogateescape on POSIX), so that nothing fails on undecodable bytes.
py::object os_text(std::string_view bytes);
std::string os_bytes(py::handle text);

py::object text(std::string_view utf8);  // invalid bytes replaced
py::object rounded(double value, int digits);

bridge::Coro system_info(py::object self, py::dict kwargs);
bridge::Coro process_list(py::object self, py::dict kwargs);
bridge::Coro environment_get(py::object self, py::dict kwargs);
bridge::Coro path_expand(py::object self, py::dict kwargs);
py::object safe_get_user();

// --- implementation of the template ---

py::object failure_from_current_exception();

template <class Body>
py::object guarded(Body&& body) {
  try {
    return body();
  } catch (...) {
    return failure_from_current_exception();
  }
}

}  // namespace corvane::hostprobe::binding
