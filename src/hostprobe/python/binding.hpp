#pragma once
// What the host module's skill bodies share: the host's types looked up at load, the probe's whereabouts, and the
// result shapes.

#include <string_view>
#include <utility>
#include <vector>

#include "bridge/cache.hpp"
#include "bridge/coro.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/module_state.hpp"
#include "bridge/python.hpp"
#include "bridge/text.hpp"
#include "hostprobe/probe.hpp"

namespace corvane::hostprobe::binding {

struct State : bridge::SkillModule {
  // The few status texts of a listing, made once each.
  std::vector<std::pair<const char*, py::object>> statuses{};
  // A listing entry's keys, interned so that each entry's dict finds them by identity.
  py::object key_pid = interned("pid");
  py::object key_name = interned("name");
  py::object key_cpu_percent = interned("cpu_percent");
  py::object key_memory_percent = interned("memory_percent");
  py::object key_status = interned("status");
  py::object one_digit = py::int_(1);

  static py::object interned(const char* text) {
    PyObject* made = PyUnicode_InternFromString(text);
    if (made == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(made);
  }
};

// Made once while the module loads.
inline State& state() { return bridge::ModuleState<State>::get(); }

// Where the probe reads: the module's `_procfs_path` (a test points it elsewhere).
ProbeSource probe_source();

py::object success(py::handle data, py::handle message = py::handle());
py::object failure(py::handle error_text);

// Runs `body`; an ordinary error becomes a failure with the error's own text.
// KeyboardInterrupt and the like pass.
template <class Body>
py::object guarded(Body&& body) {
  return bridge::guard(std::forward<Body>(body), [](const bridge::ErrorInfo& e) { return state().host.fail(e.text); });
}

using bridge::os_bytes;
using bridge::os_text;
py::object rounded(double value, int digits);

bridge::Coro system_info(py::object self, py::dict kwargs);
bridge::Coro process_list(py::object self, py::dict kwargs);
bridge::Coro environment_get(py::object self, py::dict kwargs);
bridge::Coro path_expand(py::object self, py::dict kwargs);
py::object safe_get_user();

}  // namespace corvane::hostprobe::binding
