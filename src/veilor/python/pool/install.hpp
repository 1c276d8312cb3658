#pragma once
// The browser pool's module state, pool functions and the twenty-two skill classes,
// set on the module after the StealthBrowser class.

#include "bridge/python.hpp"

namespace corvane::veilor::pool {

void install(py::module_& module);

}  // namespace corvane::veilor::pool
