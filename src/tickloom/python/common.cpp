// Module state and text helpers of core.tickloom.

#include "bridge/errors.hpp"
#include "tickloom/binding.hpp"

#include "bridge/convert.hpp"

namespace corvane::tickloom {

// Allocated on the first call and never deleted, so no static destructor drops its Python
// references after the interpreter has gone.
State& state() {
  static State* s = new State;
  return *s;
}

LocalDateTime now() { return state().clock.now(); }

std::string shown(py::handle value) {
  PyObject* s = PyObject_Str(value.ptr());
  if (s == nullptr) throw py::error_already_set();
  return utf8_text(py::reinterpret_steal<py::object>(s));
}

// A value whose own str() raises yields the fixed text, so reporting one failure does not raise a
// second.
std::string shown(const py::error_already_set& error) {
  try {
    return shown(error.value());
  } catch (const std::exception&) {
    bridge::current_error();
    return "<unprintable error>";
  }
}

py::object get_field(py::handle mapping, py::handle key, py::handle fallback) {
  PyObject* m = mapping.ptr();
  if (PyDict_Check(m)) {
    // The reference is borrowed, and null means either a missing key or a failed hash or
    // comparison; only PyErr_Occurred tells them apart. A key stored with None gives None, not the
    // fallback.
    PyObject* v = PyDict_GetItemWithError(m, key.ptr());
    if (v != nullptr) return py::reinterpret_borrow<py::object>(v);
    if (PyErr_Occurred()) throw py::error_already_set();
    return py::reinterpret_borrow<py::object>(fallback);
  }
  return py::reinterpret_borrow<py::object>(mapping).attr("get")(key, fallback);
}

py::str workflow_key(py::handle agent_path, py::handle workflow_id) {
  if (PyUnicode_CheckExact(agent_path.ptr()) && PyUnicode_CheckExact(workflow_id.ptr())) {
    // The usual case, made on every examined record: two joins instead of a format.
    static PyObject* colon = PyUnicode_InternFromString(":");
    if (colon == nullptr) throw py::error_already_set();
    auto head = py::reinterpret_steal<py::object>(PyUnicode_Concat(agent_path.ptr(), colon));
    if (!head) throw py::error_already_set();
    PyObject* k = PyUnicode_Concat(head.ptr(), workflow_id.ptr());
    if (k == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(k);
  }
  // %S applies str() to each part, so "a" and 7 give "a:7". Subclasses of str come here too, since
  // their __str__ may differ from their stored text.
  PyObject* k = PyUnicode_FromFormat("%S:%S", agent_path.ptr(), workflow_id.ptr());
  if (k == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(k);
}


}  // namespace corvane::tickloom
