#pragma once
// The desktop's top-level windows as the window manager describes them (EWMH), and
// the requests that ask it to restore, activate or maximize one. Without a window
// manager the layer falls back to the root's mapped children and to plain Xlib calls.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "x11/connection.hpp"
#include "x11/geometry.hpp"

namespace corvane::x11 {

// The managed client windows, oldest first (_NET_CLIENT_LIST); without a window
// manager, the root's children that carry a title.
std::vector<WindowId> client_windows(Connection& connection);

// Whether a window manager that speaks EWMH runs (_NET_SUPPORTING_WM_CHECK).
bool has_ewmh_manager(Connection& connection);

// The active client window: _NET_ACTIVE_WINDOW, or where the window manager does not
// keep it, the top-level window holding the input focus. nullopt when there is none.
std::optional<WindowId> active_window(Connection& connection);

// Whether `window` is the active one (also when only the input focus tells, and the
// focus sits in the frame the manager put around it).
bool is_active(Connection& connection, WindowId window);

struct WindowFacts {
  WindowId id = 0;
  std::string title;  // UTF-8 bytes as the client set them
  Rect frame;         // the client area grown by _NET_FRAME_EXTENTS, root coordinates
  bool viewable = false;
  bool minimized = false;  // _NET_WM_STATE_HIDDEN or ICCCM IconicState
  bool maximized = false;  // both maximized states
};

// Everything above for one window; nullopt when the window is gone.
std::optional<WindowFacts> window_facts(Connection& connection, WindowId window);

// Un-minimizes the window (maps it again, as ICCCM asks of a client).
void restore(Connection& connection, WindowId window);

// Asks the window manager to activate the window and waits up to `wait` for it to
// report the window active. False when it did not become active in that time.
bool activate(Connection& connection, WindowId window, std::chrono::milliseconds wait);

// Asks for both maximized states and waits up to `wait` for the manager to set them.
void maximize(Connection& connection, WindowId window, std::chrono::milliseconds wait);

}  // namespace corvane::x11
