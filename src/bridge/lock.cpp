#include "bridge/lock.hpp"

namespace corvane::bridge {

LockHold::LockHold(py::object lock) : lock_(std::move(lock)) { lock_.attr("acquire")(); }

LockHold::~LockHold() {
  // An error being raised stays pending across the release.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyObject* r = PyObject_CallMethod(lock_.ptr(), "release", nullptr);
  if (r == nullptr) PyErr_WriteUnraisable(lock_.ptr());
  Py_XDECREF(r);
  PyErr_Restore(type, value, traceback);
}

}  // namespace corvane::bridge
