#pragma once
// An extension module's own file while it loads, as `Path(__file__)` gives it to a
// Python module (the interpreter sets `__file__` only after the module body has run).

#include "bridge/python.hpp"

namespace corvane::bridge {

// pathlib.Path of the loaded extension file; raises RuntimeError when the system
// cannot tell where it was loaded from.
py::object module_file();

}  // namespace corvane::bridge
