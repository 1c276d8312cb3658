#pragma once
// What the window back-ends need of their surroundings. The module implements these
// over the interpreter (its lower-casing and code page, the standard logger); the
// tests with fakes. The back-ends run without the interpreter's lock and call these
// from there.

#include <functional>
#include <stdexcept>
#include <vector>
#include <string>

#include "common/process.hpp"

namespace corvane::paneward {

enum class Level { debug, info, warning, error };

struct Services {
  std::function<void(Level, const std::string&)> log;
  // Unicode lower-casing, exactly as the host's str.lower.
  std::function<std::string(const std::string&)> lower;
  // A child's output in the system's default code page, as UTF-8. Throws
  // std::runtime_error (with the interpreter's text) when it does not decode.
  std::function<std::string(const std::string&)> decode;
  std::function<process::Result(const process::Options&)> run = &process::run;
  std::function<void(double seconds)> sleep;
};

// Which platform's back-ends may run: the module's IS_WINDOWS and IS_MACOS, read at
// each call.
struct Platform {
  bool windows = false;
  bool macos = false;
};

// A child run that either ended (any exit status) or could not be run: then the
// error says why, as the interpreter's subprocess module would ("No such file or
// directory: 'powershell'", "Command '[...]' timed out after 10 seconds").
struct ChildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs argv with the time limit; throws ChildError when it could not start or passed
// the limit (then it was killed).
process::Result run_child(const Services& services, const std::vector<std::string>& argv, int timeout_seconds);

// CR LF and lone CR as LF, as text-mode reading does.
std::string universal_newlines(const std::string& text);

}  // namespace corvane::paneward
