#pragma once
// The keyboard skills' way to the X display: xdotool run as a child process, optionally
// into a window found by its class. The steps and their order are the same for both
// skills; what they need from outside (running a command, pausing, warning) comes in
// through Services so that the binding can hand over the GIL and the host's logger.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/process.hpp"
#include "xdotool/commands.hpp"
#include "xdotool/run.hpp"

namespace corvane::pressling {

using Millis = std::chrono::milliseconds;

struct Services {
  // Whether "xdotool" is on this process's search path.
  std::function<bool()> present;
  // xdotool::run: throws xdotool::NotStarted or xdotool::TimedOut.
  std::function<process::Result(const std::vector<std::string>& argv, const xdotool::EnvChanges& env, Millis timeout)>
      run;
  std::function<void(Millis)> pause;
  std::function<void(const std::string&)> warn;
};

// What the children get on top of this process's environment: DISPLAY ":99" when the
// process has none (an empty DISPLAY stays empty).
xdotool::EnvChanges child_environment(const char* display);

// The window of a class, activated, or none: a search that finds nothing is silent, one
// that fails (time-out, no start) is warned about and the input goes to the active window.
xdotool::Window target_window(std::string_view window_class, const xdotool::EnvChanges& env, const Services& services);

struct Outcome {
  enum class Kind { no_xdotool, failed, done } kind = Kind::done;
  std::string error_output;  // failed: the command's error output, trimmed
  std::string keys;          // the key string xdotool got (key presses)
};

// `xdotool key` with the translated combination (time-out 10 s), then the pause. A time-out
// or start failure of the key command is thrown.
Outcome press_keys(std::string_view key, std::string_view window_class, Millis wait, const Services& services);

// Optionally ctrl+a and BackSpace (5 s each, outcome unread), then `xdotool type` (30 s),
// then the pause. `delay_ms` is the decimal number xdotool gets.
Outcome type_text(std::string_view text, bool clear, std::string_view delay_ms, std::string_view window_class,
                  Millis wait, const Services& services);

inline constexpr const char* missing_xdotool_error =
    "xdotool not installed，Cannot execute keyboard operation。Please install: sudo apt install xdotool";

}  // namespace corvane::pressling
