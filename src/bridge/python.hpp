#pragma once
// The one include of pybind11 for the whole project, with its settings. Conversions of
// standard containers (pybind11/stl.h) are left out on purpose: bindings convert at the
// edge through the bridge, and stl.h costs every file that includes it.

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace corvane::bridge {

// Releases the GIL for a blocking region; nothing inside may touch a Python object.
using ReleaseGil = py::gil_scoped_release;
using AcquireGil = py::gil_scoped_acquire;

}  // namespace corvane::bridge
