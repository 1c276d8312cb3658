#pragma once
// The StealthBrowser class object: a plain Python class (its fields are ordinary
// instance attributes) whose operations are C++.

#include "bridge/python.hpp"

namespace corvane::veilor {

// Builds the class, sets it on the module and answers it.
py::object define_stealth_browser(py::module_& module);

}  // namespace corvane::veilor
