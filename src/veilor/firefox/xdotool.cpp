#include "veilor/firefox/xdotool.hpp"

#include <cctype>
#include <sstream>
#include <unordered_map>

#include "common/utf8.hpp"
#include "veilor/firefox/os_error.hpp"

namespace corvane::veilor::firefox {
namespace {

const std::unordered_map<std::string, std::string>& key_table() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<std::string, std::string>{
        {"enter", "Return"},     {"tab", "Tab"},         {"escape", "Escape"},
        {"esc", "Escape"},       {"backspace", "BackSpace"}, {"delete", "Delete"},
        {"del", "Delete"},       {"arrowup", "Up"},      {"arrowdown", "Down"},
        {"arrowleft", "Left"},   {"arrowright", "Right"}, {"up", "Up"},
        {"down", "Down"},        {"left", "Left"},       {"right", "Right"},
        {"home", "Home"},        {"end", "End"},         {"pageup", "Page_Up"},
        {"pagedown", "Page_Down"}, {"space", "space"},   {"ctrl", "ctrl"},
        {"shift", "shift"},      {"alt", "alt"},         {"meta", "super"},
        {"cmd", "super"},        {"command", "super"}};
    for (int i = 1; i <= 12; ++i) (*t)["f" + std::to_string(i)] = "F" + std::to_string(i);
    return t;
  }();
  return *table;
}

// str.lower() for the table's look-up: the table's names are ASCII, so only ASCII
// letters need folding for a match; other characters can never match anyway.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string exit_text(const process::Result& r) {
  if (r.signal) return "signal " + std::to_string(r.signal);
  return "exit code " + std::to_string(r.exit_code);
}

}  // namespace

std::string translate_key(std::string_view key) {
  const std::string_view trimmed = utf8::trim(key);
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = trimmed.find('+', start);
    const std::string_view piece =
        utf8::trim(trimmed.substr(start, plus == std::string_view::npos ? std::string_view::npos
                                                                        : plus - start));
    const auto it = key_table().find(ascii_lower(piece));
    out += it == key_table().end() ? std::string(piece) : it->second;
    if (plus == std::string_view::npos) break;
    out += '+';
    start = plus + 1;
  }
  return out;
}

std::vector<std::string> window_search_command() {
  return {"xdotool", "search", "--onlyvisible", "--class", "firefox"};
}
std::vector<std::string> activate_command(const std::string& w) {
  return {"xdotool", "windowactivate", "--sync", w};
}
std::vector<std::string> click_command(const std::string& w) {
  return {"xdotool", "click", "--window", w, "1"};
}
std::vector<std::string> select_all_command(const std::string& w) {
  return {"xdotool", "key", "--window", w, "ctrl+a"};
}
std::vector<std::string> type_command(const std::string& w, const std::string& text, int delay_ms) {
  return {"xdotool", "type", "--window", w, "--delay", std::to_string(delay_ms), "--", text};
}
std::vector<std::string> key_command(const std::string& w, const std::string& keys) {
  return {"xdotool", "key", "--window", w, "--", keys};
}

std::string command_label(const std::vector<std::string>& argv) {
  std::string label = argv.empty() ? "" : argv[0];
  if (argv.size() > 1) label += " " + argv[1];
  return label;
}

std::string error_output(const process::Result& r, std::size_t limit) {
  std::string text;
  std::size_t pos = 0;
  const std::string_view err = r.err;
  while (pos < err.size()) {
    const std::size_t before = pos;
    const char32_t cp = utf8::next(err, pos);
    // Undecodable bytes are dropped, as a lenient decode does.
    if (cp == 0xFFFD && !(pos - before == 3 && err.substr(before, 3) == "\xEF\xBF\xBD")) continue;
    utf8::append(text, cp);
  }
  return std::string(utf8::prefix(text, limit));
}

process::Result run_x_command(const std::vector<std::string>& argv, const std::string& display,
                              std::chrono::milliseconds timeout, bool check_exit) {
  process::Options o;
  o.argv = argv;
  o.env_set = {{"DISPLAY", display}};
  o.new_session = true;
  o.timeout = timeout;
  process::Result r = process::run(o);
  const std::string label = command_label(argv);
  if (!r.started) throw CommandFailed(os_error_text(ENOENT, argv.empty() ? "" : argv[0]));
  if (r.timed_out) {
    std::ostringstream s;
    s << "Command '" << label << "' timed out after " << timeout.count() / 1000.0 << " seconds";
    throw CommandFailed(s.str());
  }
  if (check_exit && !r.ok()) {
    std::string text = "Command '" + label + "' failed (" + exit_text(r) + ")";
    const std::string err(utf8::trim(error_output(r)));
    if (!err.empty()) text += ": " + err;
    throw CommandFailed(text);
  }
  return r;
}

process::Result run_key_command(const std::string& window, const std::string& keys,
                                const std::string& display, std::chrono::milliseconds timeout) {
  const auto argv = key_command(window, keys);
  process::Result r = run_x_command(argv, display, timeout);
  if (r.err.find("No such key name") != std::string::npos) {
    throw CommandFailed("Command '" + command_label(argv) + "' failed: " +
                        std::string(utf8::trim(error_output(r))));
  }
  return r;
}

std::optional<std::string> find_and_activate_firefox_window(const std::string& display) {
  const process::Result found =
      run_x_command(window_search_command(), display, std::chrono::seconds(5), false);
  if (!found.ok()) return std::nullopt;
  std::istringstream words(found.out);
  std::string window;
  if (!(words >> window)) return std::nullopt;
  // Activation needs a window manager that supports it (a bare Xvfb has none); the
  // input commands name the window themselves, so a refused activation is no failure.
  run_x_command(activate_command(window), display, std::chrono::seconds(5), false);
  return window;
}

}  // namespace corvane::veilor::firefox
