// Module state and text helpers of core.tickloom.

#include "bridge/errors.hpp"
#include "tickloom/python/binding.hpp"

#include "bridge/convert.hpp"

namespace corvane::tickloom {

LocalDateTime now() { return state().clock.now(); }

std::string shown(py::handle value) {
  // PyObject_Str gives a new reference, or null with the Python error set; the steal below takes
  // that reference over without another increment.
  PyObject* s = PyObject_Str(value.ptr());
  if (s == nullptr) throw py::error_already_set();
  return utf8_text(py::reinterpret_steal<py::object>(s));
}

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
  // Dict subclasses take this path too, so an overridden get() or __missing__ is not consulted;
  // other mappings answer through their own get().
  if (PyDict_Check(m)) {
    PyObject* v = PyDict_GetItemWithError(m, key.ptr());
    if (v != nullptr) return py::reinterpret_borrow<py::object>(v);
    // Null with no error pending means the key is absent.
    if (PyErr_Occurred()) throw py::error_already_set();
    return py::reinterpret_borrow<py::object>(fallback);
  }
  return py::reinterpret_borrow<py::object>(mapping).attr("get")(key, fallback);
}

}  // namespace corvane::tickloom
