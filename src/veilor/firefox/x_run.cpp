#include "veilor/firefox/x_run.hpp"

#include <cerrno>

#include "veilor/firefox/os_error.hpp"
#include "xdotool/run.hpp"

namespace corvane::veilor::firefox {

process::Result run_x(const std::vector<std::string>& argv, const std::string& display,
                      std::chrono::milliseconds timeout, bool check_exit) {
  const xdotool::EnvChanges env = {{"DISPLAY", display}};
  try {
    return check_exit ? xdotool::run_checked(argv, env, timeout) : xdotool::run(argv, env, timeout);
  } catch (const xdotool::NotStarted&) {
    // As the interpreter names a program that is not there.
    throw xdotool::NotStarted(os_error_text(ENOENT, argv.empty() ? "" : argv[0]));
  }
}

std::optional<std::string> find_and_activate_firefox_window(const std::string& display) {
  auto window = xdotool::first_window(run_x(xdotool::search_class("firefox"), display, std::chrono::seconds(5), false));
  // Activation needs a window manager that supports it (a bare Xvfb has none); the
  // input commands name the window themselves, so a refused activation is no failure.
  if (window) run_x(xdotool::activate(*window), display, std::chrono::seconds(5), false);
  return window;
}

}  // namespace corvane::veilor::firefox
