#pragma once
// The display helpers `_has_display`, `_stop_xvfb`, `_ensure_display`: the display
// manager when it can be loaded, else a test of DISPLAY and an Xvfb of our own.

#include "bridge/python.hpp"

namespace corvane::veilor {

void define_display_helpers(py::module_& module);

}  // namespace corvane::veilor
