// What both keyboard skills use: their parameters, pauses, the xdotool services and the
// browser-page lookup over aiskills.veilor's registry.

#include <cmath>
#include <cstdlib>
#include <limits>

#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/lock.hpp"
#include "bridge/numbers.hpp"
#include "bridge/text.hpp"
#include "common/duration.hpp"
#include "pressling/python/binding.hpp"

namespace corvane::pressling::binding {

std::optional<std::string> text_value(py::handle value) {
  if (!py::isinstance<py::str>(value)) return std::nullopt;
  return bridge::utf8_exact(value);
}

std::optional<double> number_value(py::handle value) {
  if (py::isinstance<py::float_>(value)) return bridge::real_of(value);
  if (!py::isinstance<py::int_>(value)) return std::nullopt;
  return bridge::whole_as_real(value);  // too large for a double: only its sign matters to a pause
}

std::optional<Delay> delay_value(py::handle value) {
  if (!py::isinstance<py::int_>(value)) return std::nullopt;
  const py::int_ whole = bridge::index_object(value);
  return Delay{bridge::py_str(whole), bridge::whole_as_real(whole)};
}

std::string text_arg(py::handle value, const char* name) {
  if (auto text = text_value(value)) return *text;
  throw py::type_error(std::string(name) + " parameter must be a string");
}

std::string window_arg(py::handle value) {
  if (!bridge::truthy(value)) return {};
  return text_arg(value, "window");
}

double number_arg(py::handle value, const char* name) {
  if (auto number = number_value(value)) return *number;
  throw py::type_error(std::string(name) + " parameter must be a number");
}

Delay delay_arg(py::handle value) {
  if (auto delay = delay_value(value)) return *delay;
  throw py::type_error("delay parameter must be an integer");
}

void pause(double seconds) {
  const auto ms = clamp_seconds(seconds);
  if (ms.count() > 0) state().sleep(static_cast<double>(ms.count()) / 1000.0);
}

Services services() {
  Services s;
  s.present = [] { return process::which("xdotool").has_value(); };
  s.run = [](const std::vector<std::string>& argv, const xdotool::EnvChanges& env, Millis timeout) {
    bridge::ReleaseGil unlocked;
    return xdotool::run(argv, env, timeout);
  };
  s.pause = [](Millis ms) { pause(static_cast<double>(ms.count()) / 1000.0); };
  s.warn = [](const std::string& text) { state().skills.logger.warning(bridge::text_exact(text)); };
  return s;
}

Outcome routed(const std::function<Outcome()>& route) {
  try {
    return route();
  } catch (const xdotool::TimedOut& e) {
    const long long ms = e.timeout().count();
    const py::object seconds = ms % 1000 == 0 ? py::object(py::int_(ms / 1000)) : py::object(py::float_(ms / 1000.0));
    // The label, not the whole command: the command holds the text an agent typed.
    const py::object& timeout_expired = bridge::py_cache().timeout_expired;
    PyErr_SetObject(timeout_expired.ptr(), timeout_expired(py::str(e.label()), seconds).ptr());
    throw py::error_already_set();
  } catch (const xdotool::NotStarted& e) {
    PyErr_SetString(PyExc_OSError, e.what());
    throw py::error_already_set();
  }
}

py::object succeeded(py::handle message) {
  bridge::ResultFields fields;
  fields.success = true;
  fields.message = message;
  return state().skills.host.result(fields);
}

py::object failed(py::handle error) {
  bridge::ResultFields fields;
  fields.error = error;
  return state().skills.host.result(fields);
}

namespace {

// The registry's browsers in their order, copied while the pool's lock is held.
py::list registry_copy(const py::module_& veilor) {
  const py::object browsers = veilor.attr("_browsers");
  bridge::LockHold held(veilor.attr("_browser_lock"));
  return py::list(browsers.attr("values")());
}

}  // namespace

py::object browser_page() {
  try {
    const py::module_ veilor = py::module_::import("aiskills.veilor");
    for (const py::handle browser : registry_copy(veilor)) {
      if (!bridge::truthy(browser.attr("_started"))) continue;
      if (!bridge::truthy(browser.attr("_ensure_page")())) continue;
      py::object page = browser.attr("_page");
      if (!page.is_none()) return page;
    }
  } catch (const std::exception&) {
    // No page, silently: the keys go to the X display instead.
    bridge::current_error();
  }
  return py::none();
}

py::object browser_page_method(const std::string& owner) {
  return bridge::make_method({"_get_browser_page", owner + "._get_browser_page",
                              bridge::Signature{{bridge::Param::with_default("agent_path", py::str(""))}},
                              [](bridge::Call&) { return browser_page(); },
                              "The page of the first started browser with a live page, or None"});
}

}  // namespace corvane::pressling::binding
