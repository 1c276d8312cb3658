#pragma once
// Window input through xdotool: the key-name table, the command lines, and running
// them so that a command that fails is seen as failed.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/process.hpp"
#include "veilor/firefox/launch.hpp"

namespace corvane::veilor::firefox {

// "Ctrl+Shift+T" -> "ctrl+shift+T": every "+"-separated part through the key table.
std::string translate_key(std::string_view key);

// Command lines. Outside text (typed text, key names) always follows "--", so that
// xdotool never reads it as one of its options ("--file", "--window", ...).
std::vector<std::string> window_search_command();
std::vector<std::string> activate_command(const std::string& window);
std::vector<std::string> click_command(const std::string& window);
std::vector<std::string> select_all_command(const std::string& window);
std::vector<std::string> type_command(const std::string& window, const std::string& text,
                                      int delay_ms = 50);
std::vector<std::string> key_command(const std::string& window, const std::string& keys);

// A command that could not run, ran out of time or exited with an error; the text
// says which command and carries its error output, never the arguments themselves.
class CommandFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs an X command in its own session with DISPLAY set; throws CommandFailed.
process::Result run_x_command(const std::vector<std::string>& argv, const std::string& display,
                              std::chrono::milliseconds timeout, bool check_exit = true);

// `xdotool key`: it exits with 0 when it ignores a key name it does not know, and
// says so only on stderr; such a run counts as failed too.
process::Result run_key_command(const std::string& window, const std::string& keys,
                                const std::string& display, std::chrono::milliseconds timeout);

// The first visible Firefox window, activated; nothing when none is visible.
std::optional<std::string> find_and_activate_firefox_window(const std::string& display);

// The label of a command in error texts ("xdotool type").
std::string command_label(const std::vector<std::string>& argv);

// The error output of a run, decoded leniently and cut to `limit` characters.
std::string error_output(const process::Result& r, std::size_t limit = 200);

}  // namespace corvane::veilor::firefox
