#include "bridge/logger.hpp"

#include "bridge/log_record.hpp"

namespace corvane::bridge {

Logger Logger::get(const std::string& name) {
  return Logger(py::module_::import("core.logger").attr("get_logger")(name));
}

Logger Logger::standard(const std::string& name) {
  return Logger(py::module_::import("logging").attr("getLogger")(name));
}

namespace {

// The method names, interned once (never freed: they outlive every logger), so each
// call finds its method without making a name.
PyObject* method_name(int level) {
  static PyObject* const names[] = {PyUnicode_InternFromString("debug"), PyUnicode_InternFromString("info"),
                                    PyUnicode_InternFromString("warning"), PyUnicode_InternFromString("error")};
  return names[level];
}

PyObject* level_number(int level) {
  static PyObject* const numbers[] = {PyLong_FromLong(10), PyLong_FromLong(20), PyLong_FromLong(30),
                                      PyLong_FromLong(40)};
  return numbers[level];
}

// logging.Logger.debug / .info / ..., the functions a logger's methods are unless a
// subclass or the instance replaced them; null where logging has none.
struct StandardMethods {
  PyObject* fn[4] = {};
  StandardMethods() {
    PyObject* logging = PyImport_ImportModule("logging");
    PyObject* cls = logging ? PyObject_GetAttrString(logging, "Logger") : nullptr;
    for (int i = 0; cls != nullptr && i < 4; ++i) fn[i] = PyObject_GetAttr(cls, method_name(i));
    if (PyErr_Occurred()) PyErr_Clear();
    Py_XDECREF(cls);
    Py_XDECREF(logging);
  }
};

PyObject* standard_method(int level) {
  static const StandardMethods methods;  // never freed: kept past the interpreter's end
  return methods.fn[level];
}

}  // namespace

bool Logger::enabled(Level level) const {
  if (!logger_) return false;
  static PyObject* const is_enabled_for = PyUnicode_InternFromString("isEnabledFor");
  PyObject* args[] = {logger_.ptr(), level_number(static_cast<int>(level))};
  PyObject* r = PyObject_VectorcallMethod(is_enabled_for, args, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
  if (r == nullptr) {
    PyErr_Clear();
    return true;
  }
  const int on = PyObject_IsTrue(r);
  Py_DECREF(r);
  if (on < 0) {
    PyErr_Clear();
    return true;
  }
  return on == 1;
}

void Logger::emit(Level level, std::string_view text) const {
  if (!logger_) return;
  PyObject* msg = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (msg == nullptr) {
    PyErr_Clear();
    return;
  }
  emit(level, py::handle(msg));
  Py_DECREF(msg);
}

void Logger::emit_checked(Level level, std::string_view text) const {
  if (!logger_) return;
  const int n = static_cast<int>(level);
  PyObject* bound = PyObject_GetAttr(logger_.ptr(), method_name(n));
  if (bound == nullptr) {
    PyErr_WriteUnraisable(logger_.ptr());
    return;
  }
  PyObject* msg = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (msg == nullptr) {
    PyErr_Clear();
    Py_DECREF(bound);
    return;
  }
  PyObject* r = nullptr;
  if (PyMethod_Check(bound) && PyMethod_GET_FUNCTION(bound) == standard_method(n) &&
      PyMethod_GET_SELF(bound) == logger_.ptr()) {
    // The standard method is `if self.isEnabledFor(LEVEL): self._log(LEVEL, msg, args)`,
    // and the caller has just asked the first half.
    switch (log_record::log(logger_.ptr(), level_number(n), msg)) {
      case log_record::Outcome::handled: r = Py_NewRef(Py_None); break;
      case log_record::Outcome::failed: r = nullptr; break;
      case log_record::Outcome::not_here: {
        static PyObject* const log_name = PyUnicode_InternFromString("_log");
        PyObject* args[] = {logger_.ptr(), level_number(n), msg, PyTuple_New(0)};
        r = args[3] ? PyObject_VectorcallMethod(log_name, args, 4 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr) : nullptr;
        Py_XDECREF(args[3]);
        break;
      }
    }
  } else {
    r = PyObject_CallOneArg(bound, msg);
  }
  if (r == nullptr) PyErr_WriteUnraisable(logger_.ptr());
  Py_XDECREF(r);
  Py_DECREF(msg);
  Py_DECREF(bound);
}

void Logger::emit(Level level, py::handle text) const {
  if (!logger_) return;
  PyObject* args[] = {logger_.ptr(), text.ptr()};
  PyObject* r = PyObject_VectorcallMethod(method_name(static_cast<int>(level)), args,
                                          2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
  if (r == nullptr) PyErr_WriteUnraisable(logger_.ptr());
  Py_XDECREF(r);
}

}  // namespace corvane::bridge
