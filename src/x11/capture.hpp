#pragma once
// Pixels of the root window: one shared-memory round trip where the server offers
// MIT-SHM on this machine, a plain XGetImage otherwise.

#include "x11/connection.hpp"
#include "x11/geometry.hpp"
#include "x11/image.hpp"

namespace corvane::x11 {

// The root window's size.
Rect screen_rect(Connection& connection);

// Captures `region` of the root window. An empty or negative size, or a rectangle
// that is not wholly on the screen, throws Error with a text that says so; so does
// any X failure on the way.
RgbImage capture(Connection& connection, const Rect& region);

// Same, never trying shared memory (for servers on another host, and for tests).
RgbImage capture_without_shm(Connection& connection, const Rect& region);

}  // namespace corvane::x11
