#include "bridge/call.hpp"

#include <stdexcept>

namespace corvane::bridge {

Keywords::Keywords(std::initializer_list<const char*> names) {
  names_ = PyTuple_New(static_cast<Py_ssize_t>(names.size()));
  if (names_ == nullptr) throw py::error_already_set();
  Py_ssize_t i = 0;
  for (const char* name : names) {
    PyObject* s = PyUnicode_InternFromString(name);
    if (s == nullptr) throw py::error_already_set();
    PyTuple_SET_ITEM(names_, i++, s);
  }
}

py::object Keywords::invoke(py::handle fn, PyObject* const* values, std::size_t count) const {
  if (static_cast<Py_ssize_t>(count) != PyTuple_GET_SIZE(names_)) {
    throw std::logic_error("keyword call: one value per name");
  }
  // values[-1] is writable scratch space, which lets bound methods avoid a copy.
  PyObject* r = PyObject_Vectorcall(fn.ptr(), values, PY_VECTORCALL_ARGUMENTS_OFFSET, names_);
  if (r == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

}  // namespace corvane::bridge
