#pragma once
// Running xdotool through the project's child-process runner: the argument list as it
// is (no shell), captured output, a session of its own, a time-out that kills it.

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/process.hpp"
#include "xdotool/commands.hpp"

namespace corvane::xdotool {

// Set on top of this process's environment for the child (DISPLAY, ...).
using EnvChanges = std::map<std::string, std::string>;

// A command that could not run, ran out of time, or (run_checked) failed.
class Failed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The program could not be started (not found, an argument holding a NUL byte, ...).
class NotStarted : public Failed {
 public:
  using Failed::Failed;
};

// Killed at its time-out: "Command 'xdotool key' timed out after 10 seconds".
class TimedOut : public Failed {
 public:
  TimedOut(std::string label, std::chrono::milliseconds timeout);
  const std::string& label() const { return label_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  std::string label_;
  std::chrono::milliseconds timeout_;
};

// Runs the command to its end. Throws NotStarted or TimedOut; the exit status is the
// caller's to read.
process::Result run(const std::vector<std::string>& argv, const EnvChanges& env, std::chrono::milliseconds timeout);

// As run, and also throws Failed when the command exited with an error or ignored a key
// name it does not know (see unknown_key_name).
process::Result run_checked(const std::vector<std::string>& argv, const EnvChanges& env,
                            std::chrono::milliseconds timeout);

// `xdotool key` exits with 0 when it skips a key name it does not know and says so only
// on its error output: such a run did not press what it was asked to.
bool unknown_key_name(const process::Result& r);

// The error output, undecodable bytes dropped, cut to `limit` characters.
std::string error_output(const process::Result& r, std::size_t limit = std::string::npos);

// The first whitespace-separated word of a search's output: the first window found.
// None when the search exited with an error or found nothing.
std::optional<std::string> first_window(const process::Result& search);

// Searches the visible windows of a class and activates the first (a window manager
// may refuse: the input commands name the window themselves, so that is no failure).
// None when no window matches; throws as run does.
std::optional<std::string> find_and_activate(std::string_view window_class, const EnvChanges& env,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace corvane::xdotool
