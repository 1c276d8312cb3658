#pragma once
// Starting Firefox on an X display: the display value, the child's environment, the
// executable search, the runtime folder and the search for our own running Firefox.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::veilor::firefox {

using EnvChanges = std::vector<std::pair<std::string, std::string>>;

// $DISPLAY at this moment, ":99" when unset (an empty value stays empty).
std::string display_value();

// DISPLAY, and G_SLICE / GSETTINGS_BACKEND unless already non-empty.
EnvChanges firefox_environment(const std::string& display);

// The runtime folder for the child: $XDG_RUNTIME_DIR when non-empty, else
// /run/user/<uid>. It is created when missing; its mode is narrowed to 0700 only when
// it is a real folder that we created or own, never through a link. Never fails.
std::string prepare_runtime_dir();

// Executable candidates, in the order they are tried.
extern const std::vector<std::string> kFirefoxNames;       // on PATH
extern const std::vector<std::string> kFirefoxFixedPaths;  // when PATH gave nothing

struct ExecutableSearch {
  std::function<bool(const std::string&)> is_snap_wrapper;
  std::function<void(const std::string& name, const std::string& path)> on_snap_skipped;
};
std::optional<std::string> find_firefox_executable(const ExecutableSearch& search);

// The first name of kFirefoxNames found on PATH (no snap test, no fixed folders).
std::optional<std::string> find_firefox_on_path();

// The snap test done here when the class offers none: a script whose head names snap.
bool looks_like_snap_wrapper(const std::string& path);

// Whether an argument vector starts Firefox on `profile_dir` ("--profile DIR",
// "-profile DIR" or "--profile=DIR"; the folder compared after resolving it).
bool command_line_uses_profile(const std::vector<std::string>& argv, const std::string& profile_dir);

// Processes whose command line mentions "firefox" (pgrep -f firefox) and that run on
// `profile_dir`: their pids, lowest first. Any failure of the search gives none.
std::vector<int> find_profile_firefox(const std::string& profile_dir, std::chrono::milliseconds timeout);

// The argument vector of a process from /proc (empty when gone or unreadable).
std::vector<std::string> process_command_line(int pid);

}  // namespace corvane::veilor::firefox
