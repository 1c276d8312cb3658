#pragma once
// The AppleScript window back-end (macOS): System Events lists the windows of every
// foreground process; a generated script activates the owner and raises the window.
// It knows no geometry and no foreground window.

#include <optional>
#include <string>
#include <vector>

#include "paneward/services.hpp"
#include "paneward/window.hpp"

namespace corvane::paneward::applescript {

const std::string& list_script();

// osascript's printed list ("proc|window|id, proc|window|id") as records.
Windows parse_window_items(const std::string& output);

// `text` as a double-quoted AppleScript string that holds it exactly.
std::string double_quoted(const std::string& text);

std::string focus_script(const std::string& process_name, const std::string& window_name);

Windows list(const Services& services, Platform platform);
Windows find(const Services& services, Platform platform, const std::vector<std::string>& terms);
// `maximize` is accepted like the other back-ends'; the script does not maximize.
std::optional<WindowInfo> focus(const Services& services, Platform platform, const std::vector<std::string>& terms,
                                bool maximize);

}  // namespace corvane::paneward::applescript
