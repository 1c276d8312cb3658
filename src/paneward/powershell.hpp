#pragma once
// The PowerShell window back-end (Windows): a script that enumerates the top-level
// windows through user32 and prints one line per window, and a generated script that
// restores and brings forward the window of one title.

#include <optional>
#include <string>
#include <vector>

#include "paneward/services.hpp"
#include "paneward/window.hpp"

namespace corvane::paneward::powershell {

// `_PS_LIST_SCRIPT`.
const std::string& list_script();

// The list script's output (already decoded, newlines as LF) as records, malformed
// lines left out.
Windows parse_window_lines(const std::string& output);

// `title` as a single-quoted PowerShell string that holds it exactly.
std::string single_quoted(const std::string& title);

// The focus script for the window whose text equals `title`.
std::string focus_script(const std::string& title, bool maximize);

Windows list(const Services& services, Platform platform);
Windows find(const Services& services, Platform platform, const std::vector<std::string>& terms);
std::optional<WindowInfo> focus(const Services& services, Platform platform, const std::vector<std::string>& terms,
                                bool maximize);

}  // namespace corvane::paneward::powershell
