#include "veilor/python/browser/arguments.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "common/duration.hpp"

namespace corvane::veilor::browser {

bridge::Method method(const char* name, Signature signature, Body body) {
  return bridge::plain_method(name, std::move(signature), body);
}

bridge::Method coroutine(const char* name, Signature signature, CoroBody body) {
  signature.bind_into_kwargs = true;
  return bridge::coroutine_method(name, std::move(signature),
                                  [body](bridge::Call call) { return body(call.self, call.kwargs); });
}

bridge::Method static_method(const char* name, Signature signature, Body body) {
  return bridge::static_method(name, std::move(signature), body);
}

double number_or(py::handle value, double fallback) {
  if (value.is_none() || PyUnicode_Check(value.ptr())) return fallback;
  double d = fallback;
  try {
    d = py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
  } catch (const std::exception&) {
    bridge::current_error();  // only an ordinary error means "no number"
    return fallback;
  }
  if (std::isnan(d)) return fallback;
  return std::clamp(d, -1e15, 1e15);
}

double seconds_of(py::handle value) {
  return py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
}

std::string text_of(py::handle value) { return value.is_none() ? std::string() : bridge::py_str(value); }

bool attr_true(const py::object& self, const char* name) { return bridge::truthy(self.attr(name)); }

std::string attr_text(const py::object& self, const char* name) { return text_of(self.attr(name)); }

bool page_alive(const py::object& self) { return bridge::truthy(self.attr("_ensure_page")()); }

bool firefox_mode(const py::object& self) { return attr_true(self, "_firefox_mode"); }

std::string whole_seconds_text(double value) {
  if (!std::isfinite(value)) return value > 0 ? "inf" : value < 0 ? "-inf" : "nan";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", std::trunc(value));
  return std::string(buf) == "-0" ? "0" : buf;
}

std::string log_prefix(const py::object& self) { return "[" + attr_text(self, "profile_name") + "] "; }

py::object sleep(double seconds) {
  const auto wait = clamp_seconds(seconds);
  return bridge::py_cache().asyncio.attr("sleep")(static_cast<double>(wait.count()) / 1000.0);
}

}  // namespace corvane::veilor::browser
