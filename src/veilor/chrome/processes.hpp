#pragma once
// Chrome processes of this machine, read the way each system offers them (Linux:
// /proc; Windows: PowerShell or wmic; macOS: ps), and what their command lines say.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::veilor::chrome {

struct ProcessInfo {
  long pid = 0;
  std::string name;               // executable name
  std::vector<std::string> argv;  // as far as the system keeps the boundaries
};

// Every process whose command line we can read (per system).
std::vector<ProcessInfo> list_processes();

// Asks the process to end; `force` kills it. False when that was refused.
bool end_process(long pid, bool force);

// True while the process exists (per system).
bool process_exists(long pid);

// Chrome-family browsers (chrome, chromium, msedge, brave), main processes only
// (no "--type=" helper).
bool is_chrome_main(const ProcessInfo& p);

// The value of "--name=value" (or "--name value") in argv, if present.
std::optional<std::string> flag_value(const std::vector<std::string>& argv, const std::string& name);

// Same directory, after resolving links and "..", ignoring a trailing separator.
bool same_directory(const std::string& a, const std::string& b);

// The main Chrome processes whose --user-data-dir is `user_data_dir`.
std::vector<ProcessInfo> chrome_of_profile(const std::string& user_data_dir);

// The port a Chrome of that profile serves DevTools on, 0 when none: its command
// line's --remote-debugging-port, or for port 0 the profile's DevToolsActivePort,
// and only when that port's listener is that same process (where the system lets us
// check).
std::uint16_t debug_port_of_profile(const std::string& user_data_dir);

// Reads "<dir>/DevToolsActivePort": port and browser path; port 0 when unreadable.
// Chrome writes the file in place, so it can be read half-written: the path is given
// only once it is whole (see is_browser_ws_path), and a reader that needs both waits
// for it.
std::uint16_t read_devtools_active_port(const std::string& user_data_dir, std::string* ws_path = nullptr);

// "/devtools/browser/" followed by the browser's whole GUID.
bool is_browser_ws_path(const std::string& path);

// Whether the listening loopback socket on `port` belongs to `pid`; nullopt when the
// system does not say (then the command line alone decides).
std::optional<bool> port_owned_by(std::uint16_t port, long pid);

// The system Chrome's own user-data directory, if the system has one.
std::optional<std::string> system_user_data_dir();

// Executable candidates in the order they are tried.
std::vector<std::string> browser_candidates(bool skip_puppeteer);

// "linux", "windows" or "macos".
const char* platform_name();

}  // namespace corvane::veilor::chrome
