#include "bridge/logger.hpp"

namespace corvane::bridge {

Logger Logger::get(const std::string& name) {
  return Logger(py::module_::import("core.logger").attr("get_logger")(name));
}

Logger Logger::standard(const std::string& name) {
  return Logger(py::module_::import("logging").attr("getLogger")(name));
}

void Logger::emit(const char* level, std::string_view text) const {
  if (!logger_) return;
  PyObject* msg = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (msg == nullptr) {
    PyErr_Clear();
    return;
  }
  emit(level, py::handle(msg));
  Py_DECREF(msg);
}

void Logger::emit(const char* level, py::handle text) const {
  if (!logger_) return;
  PyObject* r = PyObject_CallMethod(logger_.ptr(), level, "O", text.ptr());
  if (r == nullptr) PyErr_WriteUnraisable(logger_.ptr());
  Py_XDECREF(r);
}

}  // namespace corvane::bridge
