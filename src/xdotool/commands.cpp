#include "xdotool/commands.hpp"

namespace corvane::xdotool {
namespace {

std::vector<std::string> with_window(const char* command, const Window& window) {
  std::vector<std::string> argv = {"xdotool", command};
  if (window) {
    argv.emplace_back("--window");
    argv.push_back(*window);
  }
  return argv;
}

}  // namespace

std::vector<std::string> search_class(std::string_view window_class) {
  return {"xdotool", "search", "--onlyvisible", "--class", "--", std::string(window_class)};
}

std::vector<std::string> search_pid(int pid) {
  return {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)};
}

std::vector<std::string> activate(std::string_view window) {
  return {"xdotool", "windowactivate", "--sync", std::string(window)};
}

std::vector<std::string> click(std::string_view window, int button) {
  return {"xdotool", "click", "--window", std::string(window), std::to_string(button)};
}

std::vector<std::string> key(const Window& window, std::string_view keys) {
  auto argv = with_window("key", window);
  argv.emplace_back("--");
  argv.emplace_back(keys);
  return argv;
}

std::vector<std::string> type(const Window& window, std::string_view delay_ms, std::string_view text) {
  auto argv = with_window("type", window);
  argv.emplace_back("--delay");
  argv.emplace_back(delay_ms);
  argv.emplace_back("--");
  argv.emplace_back(text);
  return argv;
}

std::string label(const std::vector<std::string>& argv) {
  std::string out = argv.empty() ? "" : argv[0];
  if (argv.size() > 1) out += " " + argv[1];
  return out;
}

}  // namespace corvane::xdotool
