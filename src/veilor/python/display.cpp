#include "veilor/python/display.hpp"

#include <cstdlib>
#include <optional>

#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "veilor/files/xvfb.hpp"
#include "veilor/python/module_state.hpp"

namespace corvane::veilor {

namespace {

// The display manager, loaded at each call so that the host (or a test) may swap it;
// nullopt when it cannot be loaded.
std::optional<py::object> vistahold() {
  py::object module;
  try {
    module = py::module_::import("core.vistahold");
  } catch (const std::exception&) {
    bridge::current_error();  // one that cannot be loaded is none; an interrupt still passes
    return std::nullopt;
  }
  return module.attr("get_vistahold")();
}

bool display_usable() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && files::x_socket_exists(display);
}

// Without the display manager a headed browser gets an Xvfb of ours. It lives while a
// headed browser may still show on it and ends with the host at the latest; DISPLAY
// names it meanwhile (through os.environ, so Python and every child see the same).
struct OwnDisplay {
  files::OwnXvfb xvfb;
  std::optional<py::object> saved_display;  // DISPLAY before ours (None: unset)
  bool exit_hook = false;
};

OwnDisplay& own() {
  static OwnDisplay* display = new OwnDisplay();  // outlives the interpreter's exit hooks
  return *display;
}

py::object environ() { return bridge::py_cache().os.attr("environ"); }

void stop_own_display() {
  OwnDisplay& d = own();
  // One that has ended by itself is stopped all the same: DISPLAY must stop naming it.
  const std::string ours = d.xvfb.started_display();
  if (ours.empty()) return;
  {
    bridge::ReleaseGil unlocked;
    d.xvfb.stop();
  }
  py::object env = environ();
  const char* now = std::getenv("DISPLAY");
  if (now != nullptr && ours == now) {
    if (d.saved_display && !d.saved_display->is_none())
      env[py::str("DISPLAY")] = *d.saved_display;
    else
      env.attr("pop")(py::str("DISPLAY"), py::none());
  }
  d.saved_display.reset();
  module_logger().info("Stopped our Xvfb on " + ours);
}

// Ours has ended without being stopped (killed, crashed).
bool own_display_ended() {
  OwnDisplay& d = own();
  return !d.xvfb.started_display().empty() && d.xvfb.display().empty();
}

// An Xvfb of ours that has ended is forgotten, so that DISPLAY no longer names it
// (its socket may be left behind) and a new one can be started.
void forget_ended_own_display() {
  if (own_display_ended()) stop_own_display();
}

// Any registered browser started headed (Chromium or Firefox) still needs the display.
// A headed browser cannot outlive our Xvfb (it ends with its X server): once ours has
// ended, the browsers on it count as gone.
bool headed_browser_running() {
  if (own_display_ended()) return false;
  py::object browsers = state().globals.attr("get")(py::str("_browsers"));
  if (browsers.is_none()) return false;
  for (py::handle browser : py::list(browsers.attr("values")())) {
    if (bridge::truthy(browser.attr("_started")) && !bridge::truthy(browser.attr("_headless"))) return true;
  }
  return false;
}

py::object ensure_own_display() {
  py::dict info;
  info["vnc"] = py::bool_(false);
  forget_ended_own_display();
  if (display_usable()) {
    info["display"] = py::str(std::getenv("DISPLAY"));
    info["xvfb_standalone"] = py::bool_(false);
    return info;
  }
  OwnDisplay& d = own();
  std::string display, failure;
  {
    bridge::ReleaseGil unlocked;
    try {
      display = d.xvfb.start();
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (display.empty()) {
    module_logger().warning(
        "No X display (DISPLAY " +
        std::string(std::getenv("DISPLAY") ? std::string("is ") + std::getenv("DISPLAY") : "is not set") + ") and " +
        failure);
    return py::none();
  }
  py::object env = environ();
  if (!d.saved_display) d.saved_display = env.attr("get")(py::str("DISPLAY"));
  env[py::str("DISPLAY")] = py::str(display);
  if (!d.exit_hook) {
    bridge::py_cache().atexit_register(
        bridge::make_function({"_stop_own_xvfb", "_stop_own_xvfb", {}, [](bridge::Call&) -> py::object {
                                 stop_own_display();
                                 return py::none();
                               }}));
    d.exit_hook = true;
  }
  module_logger().info("Started our Xvfb on " + display);
  info["display"] = py::str(display);
  info["xvfb_standalone"] = py::bool_(true);
  return info;
}

}  // namespace

void define_display_helpers(py::module_& module) {
  module.attr("_has_display") =
      bridge::make_function({"_has_display", "_has_display", {}, [](bridge::Call&) -> py::object {
#if defined(_WIN32) || defined(__APPLE__)
                               return py::bool_(true);
#else
         if (auto manager = vistahold()) return py::bool_(bridge::truthy(manager->attr("has_display")()));
         forget_ended_own_display();
         return py::bool_(display_usable());
#endif
                             }});
  module.attr("_stop_xvfb") = bridge::make_function({"_stop_xvfb", "_stop_xvfb", {}, [](bridge::Call&) -> py::object {
                                                       if (auto manager = vistahold()) {
                                                         manager->attr("stop_xvfb")();
                                                       } else if (!headed_browser_running()) {
                                                         stop_own_display();
                                                       }
                                                       return py::none();
                                                     }});
  module.attr("_ensure_display") =
      bridge::make_function({"_ensure_display", "_ensure_display", {}, [](bridge::Call&) -> py::object {
                               if (auto manager = vistahold()) return manager->attr("ensure_display")();
                               return ensure_own_display();
                             }});
}

}  // namespace corvane::veilor
