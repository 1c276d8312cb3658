#include "veilor/pool/pool.hpp"

#include <cmath>
#include <cstring>

namespace corvane::veilor::pool {
namespace {

Loaded* loaded_state = nullptr;

const bridge::Keywords& kw_success_message() {
  static const bridge::Keywords k{"success", "message"};
  return k;
}
const bridge::Keywords& kw_success_error() {
  static const bridge::Keywords k{"success", "error"};
  return k;
}
const bridge::Keywords& kw_success_message_data() {
  static const bridge::Keywords k{"success", "message", "data"};
  return k;
}
const bridge::Keywords& kw_success_message_output() {
  static const bridge::Keywords k{"success", "message", "output"};
  return k;
}
const bridge::Keywords& kw_success_message_data_output() {
  static const bridge::Keywords k{"success", "message", "data", "output"};
  return k;
}
const bridge::Keywords& kw_success_error_output() {
  static const bridge::Keywords k{"success", "error", "output"};
  return k;
}

py::handle py_bool(bool value) { return value ? Py_True : Py_False; }

}  // namespace

Loaded& loaded() { return *loaded_state; }

void set_loaded(Loaded* value) { loaded_state = value; }

py::object global(const char* name) {
  PyObject* value = PyDict_GetItemString(loaded().globals.ptr(), name);
  if (value == nullptr) {
    PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
    throw py::error_already_set();
  }
  return py::reinterpret_borrow<py::object>(value);
}

LockHold::LockHold(py::object lock) : lock_(std::move(lock)) { lock_.attr("acquire")(); }

LockHold::~LockHold() {
  PyObject* r = PyObject_CallMethod(lock_.ptr(), "release", nullptr);
  if (r == nullptr) PyErr_WriteUnraisable(lock_.ptr());
  Py_XDECREF(r);
}

double now() {
  PyObject* t = PyObject_CallNoArgs(loaded().time.attr("time").ptr());
  if (t == nullptr) throw py::error_already_set();
  const double seconds = PyFloat_AsDouble(t);
  Py_DECREF(t);
  if (seconds == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return seconds;
}

py::str str_of(py::handle value) {
  PyObject* s = PyObject_Str(value.ptr());
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

py::str lit(const char* utf8) { return py::str(utf8); }

py::str join(std::initializer_list<py::handle> parts) {
  py::list items(parts.size());
  std::size_t i = 0;
  for (py::handle part : parts) {
    items[i++] = PyUnicode_Check(part.ptr()) ? py::reinterpret_borrow<py::object>(part)
                                             : py::object(str_of(part));
  }
  static PyObject* const empty = PyUnicode_InternFromString("");
  PyObject* s = PyUnicode_Join(empty, items.ptr());
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}


py::object whole_seconds_since(py::handle since) {
  PyObject* f = PyNumber_Float(since.ptr());
  if (f == nullptr) throw py::error_already_set();
  const double start = PyFloat_AS_DOUBLE(f);
  Py_DECREF(f);
  // PyLong_FromDouble is int() of a float: exact for any size, an error for inf/nan.
  PyObject* n = PyLong_FromDouble(std::trunc(now() - start));
  if (n == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(n);
}

py::object pool_key(py::handle profile_name, bool use_system_profile) {
  if (!use_system_profile) return py::reinterpret_borrow<py::object>(profile_name);
  return join({lit("__system__:"), profile_name});
}

py::object keyword(const py::dict& kwargs, const char* name, py::handle fallback) {
  PyObject* value = PyDict_GetItemString(kwargs.ptr(), name);
  return py::reinterpret_borrow<py::object>(value ? value : fallback.ptr());
}

std::vector<py::object> bind(const char* function, const bridge::Call& call,
                             std::initializer_list<Param> params) {
  std::vector<py::object> values;
  values.reserve(params.size());
  Py_ssize_t used = 0;
  for (const Param& p : params) {
    PyObject* value = PyDict_GetItemString(call.kwargs.ptr(), p.name);
    if (value != nullptr) {
      values.push_back(py::reinterpret_borrow<py::object>(value));
      ++used;
    } else if (p.fallback) {
      values.push_back(p.fallback);
    } else {
      PyErr_Format(PyExc_TypeError, "%s() missing 1 required positional argument: '%s'",
                   function, p.name);
      throw py::error_already_set();
    }
  }
  if (used != PyDict_Size(call.kwargs.ptr())) {
    for (auto item : call.kwargs) {
      bool known = false;
      for (const Param& p : params) {
        if (PyUnicode_Check(item.first.ptr()) &&
            PyUnicode_CompareWithASCIIString(item.first.ptr(), p.name) == 0) {
          known = true;
        }
      }
      if (!known) {
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", function,
                     item.first.ptr());
        throw py::error_already_set();
      }
    }
  }
  return values;
}

py::object result_message(bool success, py::handle message) {
  return kw_success_message().call(loaded().host.skill_result, py_bool(success), message);
}

py::object result_error(py::handle error) {
  return kw_success_error().call(loaded().host.skill_result, py_bool(false), error);
}

py::object result_message_data(py::handle message, py::handle data) {
  return kw_success_message_data().call(loaded().host.skill_result, py_bool(true), message, data);
}

py::object result_message_output(py::handle message, py::handle output) {
  return kw_success_message_output().call(loaded().host.skill_result, py_bool(true), message,
                                          output);
}

py::object result_message_data_output(py::handle message, py::handle data, py::handle output) {
  return kw_success_message_data_output().call(loaded().host.skill_result, py_bool(true),
                                               message, data, output);
}

py::object result_error_output(py::handle error, py::handle output) {
  return kw_success_error_output().call(loaded().host.skill_result, py_bool(false), error,
                                        output);
}

py::object agent_path_of(const py::dict& kwargs) {
  PyObject* value = PyDict_GetItemString(kwargs.ptr(), "_agent_path");
  if (value != nullptr && PyUnicode_Check(value) && PyUnicode_GetLength(value) > 0) {
    return py::reinterpret_borrow<py::object>(value);
  }
  return py::str("");
}

py::object required(const py::dict& kwargs, const char* skill_class, const char* name) {
  PyObject* value = PyDict_GetItemString(kwargs.ptr(), name);
  if (value == nullptr) {
    PyErr_Format(PyExc_TypeError, "%s.execute() missing 1 required keyword argument: '%s'",
                 skill_class, name);
    throw py::error_already_set();
  }
  return py::reinterpret_borrow<py::object>(value);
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
  static PyObject* const names = Py_BuildValue("(s)", "agent_path");
  if (names == nullptr) throw py::error_already_set();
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
    PyErr_Format(PyExc_ValueError, "expected 2 values to unpack (got %zd)",
                 static_cast<Py_ssize_t>(items.size()));
    throw py::error_already_set();
  }
  return {items[0], items[1]};
}

py::object result_from_cpp_error(const char* what) {
  PyObject* text = PyUnicode_DecodeUTF8(what, static_cast<Py_ssize_t>(std::strlen(what)), "replace");
  if (text == nullptr) throw py::error_already_set();
  return result_error(py::reinterpret_steal<py::object>(text));
}

}  // namespace corvane::veilor::pool
