#pragma once
// The Firefox half of the page liveness check, for `_ensure_page`: the browser's own
// Firefox still runs, or a Firefox whose command line names this browser's profile
// folder does (one it adopted). Any other process that matches "firefox" does not count.

#include "bridge/python.hpp"

namespace corvane::veilor::firefox {

// Reads `_started`, `_firefox_process` and `_firefox_profile_dir`; blocks at most 3 s
// (the process search, without the GIL). Failures of the search answer false.
bool profile_firefox_alive(const py::object& self);

}  // namespace corvane::veilor::firefox
