#pragma once
// The display helpers `_has_display`, `_stop_xvfb`, `_ensure_display`: the display
// manager when it can be loaded, else a simple test of DISPLAY.

#include <string>

#include "bridge/python.hpp"

namespace corvane::veilor {

void define_display_helpers(py::module_& module);

// True when `display` (":n" or ":n.s") has its X socket /tmp/.X11-unix/Xn.
bool x_socket_exists(const std::string& display);

// The module function `_has_display()`, for the start-up decision.
bool has_display();

}  // namespace corvane::veilor
