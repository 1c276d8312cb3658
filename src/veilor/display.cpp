#include "veilor/display.hpp"

#include <cstdlib>
#include <optional>
#include <sys/stat.h>

#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"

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

}  // namespace

bool x_socket_exists(const std::string& display) {
  if (display.size() < 2 || display[0] != ':') return false;
  std::size_t i = 1;
  while (i < display.size() && display[i] >= '0' && display[i] <= '9') ++i;
  if (i == 1 || i - 1 > 9) return false;
  const std::string number = display.substr(1, i - 1);
  if (i < display.size()) {
    if (display[i] != '.' || i + 1 == display.size()) return false;
    for (std::size_t j = i + 1; j < display.size(); ++j) {
      if (display[j] < '0' || display[j] > '9') return false;
    }
  }
  struct stat st{};
  return ::stat(("/tmp/.X11-unix/X" + number).c_str(), &st) == 0;
}

bool has_display() {
#if defined(_WIN32) || defined(__APPLE__)
  return true;
#else
  if (auto manager = vistahold()) return bridge::truthy(manager->attr("has_display")());
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && x_socket_exists(display);
#endif
}

void define_display_helpers(py::module_& module) {
  module.attr("_has_display") = bridge::make_function(
      {"_has_display", "_has_display", {},
       [](bridge::Call&) -> py::object { return py::bool_(has_display()); }});
  module.attr("_stop_xvfb") = bridge::make_function(
      {"_stop_xvfb", "_stop_xvfb", {}, [](bridge::Call&) -> py::object {
         if (auto manager = vistahold()) manager->attr("stop_xvfb")();
         return py::none();
       }});
  module.attr("_ensure_display") = bridge::make_function(
      {"_ensure_display", "_ensure_display", {}, [](bridge::Call&) -> py::object {
         if (auto manager = vistahold()) return manager->attr("ensure_display")();
         return py::none();
       }});
}

}  // namespace corvane::veilor
