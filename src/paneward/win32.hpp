#pragma once
// The Win32 enumeration window back-end: user32 called from this process, no child.
// Built from win32_windows.cpp on Windows; elsewhere user32 cannot be reached and the
// operations say so (when the platform flag claims Windows) and answer empty.

#include <optional>
#include <string>
#include <vector>

#include "paneward/services.hpp"
#include "paneward/window.hpp"

namespace corvane::paneward::win32 {

Windows list(const Services& services, Platform platform);
Windows find(const Services& services, Platform platform, const std::vector<std::string>& terms);
std::optional<WindowInfo> focus(const Services& services, Platform platform, const std::vector<std::string>& terms,
                                bool maximize);

}  // namespace corvane::paneward::win32
