#pragma once
// xdotool command lines. Text from outside (a typed text, a key string, a window class)
// always follows "--", so that xdotool never reads it as one of its options
// ("--file", "--window", ...) or as a further chained command.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::xdotool {

// A window id from xdotool's own output; none: the window that has the keyboard focus.
using Window = std::optional<std::string>;

std::vector<std::string> search_class(std::string_view window_class);  // visible windows only
std::vector<std::string> search_pid(int pid);                          // visible windows only
std::vector<std::string> activate(std::string_view window);            // waits until it is active
std::vector<std::string> click(std::string_view window, int button = 1);
std::vector<std::string> key(const Window& window, std::string_view keys);
// `delay_ms` is a decimal number, passed as written.
std::vector<std::string> type(const Window& window, std::string_view delay_ms, std::string_view text);

// The label of a command in error texts, "xdotool type": never the arguments, which may
// be text an agent typed.
std::string label(const std::vector<std::string>& argv);

}  // namespace corvane::xdotool
