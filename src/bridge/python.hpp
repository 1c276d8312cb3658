#pragma once
// The one include of pybind11 for the whole project, with its settings.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

namespace corvane::bridge {

// Releases the GIL for a blocking region; nothing inside may touch a Python object.
using ReleaseGil = py::gil_scoped_release;
using AcquireGil = py::gil_scoped_acquire;

}  // namespace corvane::bridge
