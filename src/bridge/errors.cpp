#include "bridge/errors.hpp"

#include "bridge/convert.hpp"
#include "bridge/coro.hpp"

namespace corvane::bridge {

bool is_ordinary(const py::error_already_set& error) { return error.matches(PyExc_Exception); }

namespace {

std::string type_name(py::handle type) {
  PyObject* name = PyObject_GetAttrString(type.ptr(), "__name__");
  if (name == nullptr) {
    PyErr_Clear();
    return "Exception";
  }
  py::object owned = py::reinterpret_steal<py::object>(name);
  return PyUnicode_Check(name) ? utf8_of(owned) : std::string("Exception");
}

// str(e); an error inside __str__ is not allowed to replace the one being described.
std::string text_of(py::handle value) {
  PyObject* s = PyObject_Str(value.ptr());
  if (s == nullptr) {
    PyErr_Clear();
    return "<exception str() failed>";
  }
  py::object owned = py::reinterpret_steal<py::object>(s);
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(s, &size);
  if (data == nullptr) {
    PyErr_Clear();
    return "<exception str() failed>";
  }
  return std::string(data, static_cast<std::size_t>(size));
}

ErrorInfo info_of(const py::error_already_set& e) { return {type_name(e.type()), text_of(e.value())}; }

}  // namespace

ErrorInfo current_error() {
  try {
    throw;
  } catch (py::error_already_set& e) {
    if (!is_ordinary(e)) throw;
    return info_of(e);
  } catch (const std::exception& e) {
    // What the host would see had it crossed the boundary.
    set_python_error_from_current_exception();
    py::error_already_set translated;
    if (!is_ordinary(translated)) throw translated;
    ErrorInfo info = info_of(translated);
    if (info.text.empty()) info.text = e.what();
    return info;
  }
}

std::string describe(const ErrorInfo& error) {
  return error.text.empty() ? error.type : error.type + ": " + error.text;
}

}  // namespace corvane::bridge
