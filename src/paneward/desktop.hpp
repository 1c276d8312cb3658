#pragma once
// The cross-platform window back-end, tried first everywhere. Here it reads the X
// desktop through EWMH and reports as the cross-platform window package would:
// records of source "pygetwindow", geometry of the frame, minimized windows visible.

#include <optional>
#include <string>
#include <vector>

#include "paneward/services.hpp"
#include "paneward/window.hpp"

namespace corvane::paneward::desktop {

Windows list(const Services& services);
Windows find(const Services& services, const std::vector<std::string>& terms);
// Restores (when minimized), activates and optionally maximizes the first window that
// the terms name; answers its title and geometry as they are now. A window the window
// manager did not make active counts as a failed focus.
std::optional<WindowInfo> focus(const Services& services, const std::vector<std::string>& terms, bool maximize);

}  // namespace corvane::paneward::desktop
