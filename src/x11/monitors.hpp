#pragma once
// The monitors of the screen as RandR reports them, in the order the screenshot
// skill numbers them: entry 0 the union of all, entry 1 the primary, then the others.

#include <vector>

#include "x11/connection.hpp"
#include "x11/geometry.hpp"

namespace corvane::x11 {

// Never empty: without RandR monitors the whole screen is the one monitor (and the
// union).
std::vector<Rect> monitors(Connection& connection);

}  // namespace corvane::x11
