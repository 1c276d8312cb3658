#include "veilor/firefox/binding.hpp"

#include <chrono>
#include <cmath>
#include <thread>

#include "bridge/convert.hpp"
#include "veilor/module_state.hpp"

namespace corvane::veilor::firefox {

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

void Args::require(const char* name) const {
  if (!has(name)) {
    throw py::type_error(qualname_ + "() missing 1 required positional argument: '" + name + "'");
  }
}

py::object Args::get(const char* name) const { return kw_[name]; }

std::string Args::text(const char* name, const char* fallback) const {
  if (!has(name)) return fallback;
  py::object v = get(name);
  return v.is_none() ? std::string() : bridge::py_str(v);
}

double Args::number(const char* name, double fallback) const {
  if (!has(name)) return fallback;
  return py::float_(get(name)).cast<double>();
}

bool Args::flag(const char* name, bool fallback) const {
  if (!has(name)) return fallback;
  return PyObject_IsTrue(get(name).ptr()) == 1;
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

py::object method(const char* name, std::initializer_list<const char*> params, Body body) {
  return bridge::make_method({name, std::string("StealthBrowser.") + name,
                              std::vector<std::string>(params.begin(), params.end()), false,
                              [body](bridge::Call& call) { return body(call); }});
}

std::string attr_text(const py::object& self, const char* name) {
  py::object v = self.attr(name);
  return v.is_none() ? std::string() : bridge::py_str(v);
}

void log_debug(const std::string& text) { module_logger().debug(text); }
void log_info(const std::string& text) { module_logger().info(text); }
void log_warning(const std::string& text) { module_logger().warning(text); }
void log_error(const std::string& text) { module_logger().error(text); }

void sleep_seconds(double seconds) {
  if (!(seconds > 0) || std::isinf(seconds)) return;
  bridge::ReleaseGil unlocked;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace corvane::veilor::firefox
