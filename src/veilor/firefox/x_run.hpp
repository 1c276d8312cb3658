#pragma once
// X programs on the Firefox display (xdotool, the capture tools) through the shared
// xdotool runner: DISPLAY set, a session of their own, a time-out that ends them.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/process.hpp"

namespace corvane::veilor::firefox {

// Runs `argv` with DISPLAY = `display`. Throws (xdotool::Failed, with a text naming
// the command, never its arguments) when it cannot start, runs out of time, or with
// `check_exit` exits with an error or skips a key name it does not know.
process::Result run_x(const std::vector<std::string>& argv, const std::string& display,
                      std::chrono::milliseconds timeout, bool check_exit = true);

// The first visible Firefox window, activated; nothing when none is visible.
std::optional<std::string> find_and_activate_firefox_window(const std::string& display);

}  // namespace corvane::veilor::firefox
