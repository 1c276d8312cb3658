#pragma once
// One top-level desktop window as a back-end reports it (`WindowInfo` to the host).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::paneward {

struct WindowInfo {
  std::string title;  // UTF-8 as read (the binding replaces invalid bytes)
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::optional<bool> visible;  // absent from the desktop back-end's focus answer
  std::optional<bool> active;
  std::string source;                       // "pygetwindow", "powershell", "win32gui_ctypes", "applescript"
  std::optional<std::string> process_name;  // the AppleScript back-end only
};

using Windows = std::vector<WindowInfo>;

}  // namespace corvane::paneward
