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
