#include "veilor/browser/util.hpp"

#include "bridge/cache.hpp"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "bridge/convert.hpp"
#include "common/json_text.hpp"
#include "veilor/module_state.hpp"

namespace corvane::veilor::browser {

Args::Args(bridge::Call& call, const char* qualname, std::initializer_list<const char*> names)
    : kw_(call.kwargs), qualname_(qualname) {
  for (auto item : kw_) {
    const std::string key = py::str(item.first);
    bool known = false;
    for (const char* n : names) known = known || key == n;
    if (!known) {
      throw py::type_error(qualname_ + "() got an unexpected keyword argument '" + key + "'");
    }
  }
}

bool Args::has(const char* name) const { return kw_.contains(name); }

py::object Args::get(const char* name) const { return kw_[name]; }

py::object Args::get(const char* name, py::object fallback) const {
  if (kw_.contains(name)) return kw_[name];
  return fallback;
}

py::object Args::need(const char* name) const {
  if (!kw_.contains(name)) {
    throw py::type_error(qualname_ + "() missing 1 required positional argument: '" + name + "'");
  }
  return kw_[name];
}

std::string Args::text(const char* name, const char* fallback) const {
  py::object v = get(name, py::str(fallback));
  return v.is_none() ? std::string() : bridge::py_str(v);
}

double Args::number(const char* name, double fallback) const {
  // float() of the value: a text or an object that is no number fails as in Python.
  return py::float_(get(name, py::float_(fallback))).cast<double>();
}

bool Args::flag(const char* name, bool fallback) const {
  return py::bool_(get(name, py::bool_(fallback))).cast<bool>();
}

py::object ok(const std::string& message, py::object data, py::object files, py::object output) {
  py::dict kw;
  kw["success"] = py::bool_(true);
  kw["message"] = py::str(message);
  if (!data.is_none()) kw["data"] = data;
  if (!files.is_none()) kw["files"] = files;
  if (!output.is_none()) kw["output"] = output;
  return module_state().host.skill_result(**kw);
}

py::object fail(const std::string& error) {
  py::dict kw;
  kw["success"] = py::bool_(false);
  kw["error"] = py::str(error);
  return module_state().host.skill_result(**kw);
}

std::string current_error_text() {
  try {
    throw;
  } catch (py::error_already_set& e) {
    return bridge::py_str(e.value());
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

py::object plain(const char* name, std::initializer_list<const char*> params, Body body) {
  return bridge::make_method({name, std::string("StealthBrowser.") + name,
                              bridge::Signature::loose(std::vector<std::string>(params.begin(), params.end())),
                              [body](bridge::Call& call) { return body(call); }});
}

py::object coro(const char* name, std::initializer_list<const char*> params, CoroBody body) {
  const std::string qual = std::string("StealthBrowser.") + name;
  std::vector<std::string> names(params.begin(), params.end());
  py::str qualname(qual);
  return bridge::make_method({name, qual, bridge::Signature::loose(names), [body, qual, names, qualname](bridge::Call& call) {
                                for (auto item : call.kwargs) {
                                  const std::string key = py::str(item.first);
                                  bool known = false;
                                  for (const auto& n : names) known = known || key == n;
                                  if (!known) {
                                    throw py::type_error(qual + "() got an unexpected keyword argument '" +
                                                         key + "'");
                                  }
                                }
                                return body(call.self, call.kwargs).into_python(qualname);
                              }});
}

py::object static_fn(const char* name, std::initializer_list<const char*> params, Body body) {
  py::object fn = bridge::make_function({name, std::string("StealthBrowser.") + name,
                                         bridge::Signature::loose(std::vector<std::string>(params.begin(), params.end())),
                                         [body](bridge::Call& call) { return body(call); }});
  return bridge::py_cache().staticmethod(fn);
}

bool attr_true(const py::object& self, const char* name) {
  return PyObject_IsTrue(self.attr(name).ptr()) == 1;
}

std::string attr_text(const py::object& self, const char* name) {
  py::object v = self.attr(name);
  return v.is_none() ? std::string() : bridge::py_str(v);
}

double kw_number(const py::dict& kw, const char* name, double fallback) {
  if (!kw.contains(name)) return fallback;
  py::object v = kw[name];
  if (v.is_none() || py::isinstance<py::str>(v)) return fallback;
  PyObject* f = PyNumber_Float(v.ptr());
  if (f == nullptr) {
    PyErr_Clear();
    return fallback;
  }
  const double d = PyFloat_AsDouble(f);
  Py_DECREF(f);
  if (std::isnan(d)) return fallback;
  return std::clamp(d, -1e15, 1e15);
}

long long kw_int(const py::dict& kw, const char* name, long long fallback) {
  const double d = kw_number(kw, name, static_cast<double>(fallback));
  return static_cast<long long>(d);
}

bool kw_flag(const py::dict& kw, const char* name, bool fallback) {
  if (!kw.contains(name)) return fallback;
  const int truth = PyObject_IsTrue(py::object(kw[name]).ptr());
  if (truth < 0) {
    PyErr_Clear();
    return fallback;
  }
  return truth == 1;
}

std::string kw_text(const py::dict& kw, const char* name, const char* fallback) {
  if (!kw.contains(name)) return fallback;
  py::object v = kw[name];
  return v.is_none() ? std::string() : bridge::py_str(v);
}

std::string whole_seconds_text(double value) {
  if (!std::isfinite(value)) return value > 0 ? "inf" : value < 0 ? "-inf" : "nan";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", std::trunc(value));
  return std::string(buf) == "-0" ? "0" : buf;
}

bool page_alive(const py::object& self) {
  return PyObject_IsTrue(self.attr("_ensure_page")().ptr()) == 1;
}

bool firefox_mode(const py::object& self) { return attr_true(self, "_firefox_mode"); }

double wall_clock() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string seconds_text(double value) { return json_text::float_repr(value); }

std::string log_prefix(const py::object& self) { return "[" + attr_text(self, "profile_name") + "] "; }

py::object sleep(double seconds) {
  return bridge::py_cache().asyncio.attr("sleep")(std::clamp(seconds, 0.0, 86400.0 * 365));
}

py::object firefox_call(const py::object& self, const char* name, const std::string& prefix,
                        py::args args) {
  try {
    return self.attr(name)(*args);
  } catch (...) {
    return fail(prefix + current_error_text());
  }
}

}  // namespace corvane::veilor::browser
