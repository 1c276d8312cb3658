#include "pressling/xdotool_route.hpp"

#include <cstdlib>

#include "common/utf8.hpp"
#include "xdotool/keys.hpp"

namespace corvane::pressling {
namespace {

using namespace std::chrono_literals;

Outcome outcome_of(const process::Result& r, const Services& services, Millis wait) {
  // The pause comes first, whatever the command answered.
  if (wait > Millis(0)) services.pause(wait);
  Outcome out;
  if (r.exit_code != 0 || r.signal != 0) {
    out.kind = Outcome::Kind::failed;
    out.error_output = std::string(utf8::trim(xdotool::error_output(r)));
  }
  return out;
}

}  // namespace

xdotool::EnvChanges child_environment(const char* display) {
  if (display != nullptr) return {};
  return {{"DISPLAY", ":99"}};
}

xdotool::Window target_window(std::string_view window_class, const xdotool::EnvChanges& env, const Services& services) {
  try {
    const process::Result found = services.run(xdotool::search_class(window_class), env, 5s);
    xdotool::Window window = xdotool::first_window(found);
    if (!window) return std::nullopt;
    services.run(xdotool::activate(*window), env, 5s);  // its outcome is not looked at
    services.pause(200ms);
    return window;
  } catch (const xdotool::Failed& e) {
    services.warn("Find window [" + std::string(window_class) + "] Failed: " + e.what() +
                  "，using current active window");
    return std::nullopt;
  }
}

Outcome press_keys(std::string_view key, std::string_view window_class, Millis wait, const Services& services) {
  if (!services.present()) return {Outcome::Kind::no_xdotool, {}, {}};
  const auto env = child_environment(std::getenv("DISPLAY"));
  const std::string keys = xdotool::translate_key(key);
  const xdotool::Window window = window_class.empty() ? std::nullopt : target_window(window_class, env, services);
  const process::Result r = services.run(xdotool::key(window, keys), env, 10s);
  Outcome out = outcome_of(r, services, wait);
  // xdotool skips a key name it does not know with an exit status of 0.
  if (out.kind == Outcome::Kind::done && xdotool::unknown_key_name(r)) {
    out.kind = Outcome::Kind::failed;
    out.error_output = std::string(utf8::trim(xdotool::error_output(r)));
  }
  out.keys = keys;
  return out;
}

Outcome type_text(std::string_view text, bool clear, std::string_view delay_ms, std::string_view window_class,
                  Millis wait, const Services& services) {
  if (!services.present()) return {Outcome::Kind::no_xdotool, {}, {}};
  const auto env = child_environment(std::getenv("DISPLAY"));
  const xdotool::Window window = window_class.empty() ? std::nullopt : target_window(window_class, env, services);
  if (clear) {
    services.run(xdotool::key(window, "ctrl+a"), env, 5s);
    services.pause(150ms);
    services.run(xdotool::key(window, "BackSpace"), env, 5s);
    services.pause(150ms);
  }
  const process::Result r = services.run(xdotool::type(window, delay_ms, text), env, 30s);
  return outcome_of(r, services, wait);
}

}  // namespace corvane::pressling
