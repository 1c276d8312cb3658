#pragma once
// The Firefox mode's methods of StealthBrowser (`_start_firefox_in_vnc`,
// `_firefox_navigate`, ... `_firefox_clear_cookies`), built as Python methods so the
// class can place them in its own order.

#include <string>
#include <utility>
#include <vector>

#include "bridge/python.hpp"

namespace corvane::veilor::firefox {

// name -> method object (bound to the instance when read through it).
std::vector<std::pair<std::string, py::object>> methods();

}  // namespace corvane::veilor::firefox
