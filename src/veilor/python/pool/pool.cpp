#include "veilor/python/pool/pool.hpp"

#include <cmath>

#include "bridge/cache.hpp"
#include "bridge/numbers.hpp"
#include "bridge/call.hpp"
#include "bridge/text.hpp"

namespace corvane::veilor::pool {

py::object global(const char* name) {
  PyObject* value = PyDict_GetItemString(state().globals.ptr(), name);
  if (value == nullptr) {
    PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
    throw py::error_already_set();
  }
  return py::reinterpret_borrow<py::object>(value);
}

double now() { return bridge::real_of(bridge::py_cache().time.attr("time")()); }

py::object whole_seconds_since(py::handle since) {
  const double start = bridge::float_of(since);
  // PyLong_FromDouble is int() of a float: exact for any size, an error for inf/nan.
  PyObject* n = PyLong_FromDouble(std::trunc(now() - start));
  if (n == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(n);
}

py::object pool_key(py::handle profile_name, bool use_system_profile) {
  if (!use_system_profile) return py::reinterpret_borrow<py::object>(profile_name);
  return join({text("__system__:"), profile_name});
}

py::object agent_path_of(py::handle given) {
  if (PyUnicode_Check(given.ptr()) && PyUnicode_GetLength(given.ptr()) > 0) {
    return py::reinterpret_borrow<py::object>(given);
  }
  return py::str("");
}

py::object take_browser(py::handle profile, py::handle agent) {
  static const bridge::Keywords keywords{"profile_name", "agent_path"};
  return keywords.call(global("_acquire_browser_or_fail"), profile, agent);
}

py::object take_browser(py::handle profile, py::handle agent, py::handle headless) {
  static const bridge::Keywords keywords{"profile_name", "agent_path", "headless"};
  return keywords.call(global("_acquire_browser_or_fail"), profile, agent, headless);
}

py::object give_back(py::handle browser, py::handle agent) {
  PyObject* const names = state().release_keywords.ptr();
  py::object release = global("release_browser");
  // One positional (the browser) and one keyword, as release_browser(b, agent_path=a).
  PyObject* args[] = {nullptr, browser.ptr(), agent.ptr()};
  PyObject* r = PyObject_Vectorcall(release.ptr(), args + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, names);
  if (r == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

Taken unpack(py::handle pair) {
  py::tuple items = py::tuple(py::reinterpret_borrow<py::object>(pair));
  if (items.size() != 2) {
    PyErr_Format(PyExc_ValueError, "expected 2 values to unpack (got %zd)", static_cast<Py_ssize_t>(items.size()));
    throw py::error_already_set();
  }
  return {items[0], items[1]};
}

}  // namespace corvane::veilor::pool
