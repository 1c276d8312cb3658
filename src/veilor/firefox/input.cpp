// `_firefox_navigate`, `_firefox_click`, `_firefox_fill` and `_firefox_press_key`:
// Firefox driven from outside, through its command line and xdotool.

#include <thread>

#include "veilor/firefox/binding.hpp"
#include "veilor/firefox/launch.hpp"
#include "veilor/firefox/methods_impl.hpp"
#include "veilor/firefox/navigate.hpp"
#include "veilor/firefox/process_handle.hpp"
#include "veilor/firefox/xdotool.hpp"

namespace corvane::veilor::firefox {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNoWindow = "Firefox+VNC: Not found Firefox Window。pleasein VNC inConfirm Firefox Opened。";

py::object navigate_body(bridge::Call& call) {
  Args args(call, "StealthBrowser._firefox_navigate", {"url", "wait"});
  args.require("url");
  const EnvChanges env = firefox_environment(display_value());
  std::string url;
  try {
    url = args.text("url", "");
    const double wait = args.number("wait", 2.0);
    // An address is one argument of Firefox's command line: one that starts with "-"
    // would be read as an option (-new-instance, -P, ...), so it is refused.
    if (!url.empty() && url.front() == '-') {
      return fail("Firefox Navigation failed: an address may not start with \"-\": " + url);
    }
    const std::string profile_dir = attr_text(call.self, "_firefox_profile_dir");
    std::string display;
    for (const auto& [k, v] : env) {
      if (k == "DISPLAY") display = v;
    }
    OpenResult opened;
    {
      bridge::ReleaseGil unlocked;
      opened = open_address(url, profile_dir, display, env);
    }
    switch (opened.kind) {
      case OpenResult::Kind::kNoExecutable:
        return fail("Firefox Not found");
      case OpenResult::Kind::kOpenerFailed:
        return fail("Firefox Open URL Failed (exit code: " + std::to_string(opened.exit_code) + "): " + url);
      case OpenResult::Kind::kNoWindow:
        return fail("Firefox Open URL Failed (no remote channel and no Firefox window): " + url);
      case OpenResult::Kind::kHandedOver:
        log_info("Firefox alreadyforward URL toalreadyhasInstance: " + url);
        break;
      case OpenResult::Kind::kTyped:
        log_info("Firefox has no remote channel here; URL entered in its address bar: " + url);
        break;
      case OpenResult::Kind::kNewInstance:
        // The opener is the profile's Firefox now: keep it as ours, so that closing
        // ends it and its exit is collected.
        call.self.attr("_firefox_process") = make_process_handle(opened.pid, opened.argv);
        break;
    }
    sleep_seconds(wait);
    log_info("Firefox Opened URL: " + url);
    py::dict data;
    data["url"] = url;
    return ok("Firefox Opened: " + url, data);
  } catch (...) {
    return fail("Firefox Navigation failed: " + current_error_text());
  }
}

py::object click_body(bridge::Call& call) {
  Args args(call, "StealthBrowser._firefox_click", {"selector", "wait"});
  args.require("selector");
  const std::string display = display_value();
  try {
    const std::string selector = args.text("selector", "");
    const double wait = args.number("wait", 1.0);
    std::optional<std::string> window;
    {
      bridge::ReleaseGil unlocked;
      window = find_and_activate_firefox_window(display);
      if (window) run_x_command(click_command(*window), display, 5s);
    }
    if (!window) {
      return fail("Firefox+VNC: Not found Firefox Window，CannotClick。pleasein VNC inConfirm Firefox Opened。");
    }
    sleep_seconds(wait);
    return ok("Firefox+VNC: alreadyin Firefox WindowClick (selector=" + selector +
              ")。VNC ModeClick precision is limited, suggest manual operation。");
  } catch (...) {
    return fail("Firefox+VNC click failed: " + current_error_text() + "。SuggestionManual operation in VNC。");
  }
}

py::object fill_body(bridge::Call& call) {
  Args args(call, "StealthBrowser._firefox_fill", {"selector", "value", "clear", "wait"});
  args.require("selector");
  args.require("value");
  const std::string display = display_value();
  try {
    const std::string value = args.text("value", "");
    const bool clear = args.flag("clear", true);
    const double wait = args.number("wait", 0.5);
    std::optional<std::string> window;
    {
      bridge::ReleaseGil unlocked;
      window = find_and_activate_firefox_window(display);
      if (window) {
        if (clear) {
          run_x_command(select_all_command(*window), display, 3s);
          std::this_thread::sleep_for(200ms);
        }
        run_x_command(type_command(*window, value), display, 15s);
      }
    }
    if (!window) return fail(kNoWindow);
    sleep_seconds(wait);
    return ok("Firefox+VNC: Input completedTextto Firefox。pleaseConfirmInputframealreadySelectin（firstin VNC inClickgoalInputframe）。");
  } catch (...) {
    return fail("Firefox+VNC Input failed: " + current_error_text());
  }
}

py::object press_key_body(bridge::Call& call) {
  Args args(call, "StealthBrowser._firefox_press_key", {"key", "selector", "wait"});
  args.require("key");
  const std::string display = display_value();
  try {
    const std::string key = args.text("key", "");
    const double wait = args.number("wait", 0.5);
    const std::string keys = translate_key(key);
    std::optional<std::string> window;
    {
      bridge::ReleaseGil unlocked;
      window = find_and_activate_firefox_window(display);
      if (window) run_key_command(*window, keys, display, 5s);
    }
    if (!window) return fail(kNoWindow);
    sleep_seconds(wait);
    return ok("Firefox+VNC: Key pressed: " + key);
  } catch (...) {
    return fail("Firefox+VNC Key press failed: " + current_error_text());
  }
}

}  // namespace

void add_input_methods(MethodList& out) {
  out.emplace_back("_firefox_navigate", method("_firefox_navigate", {"url", "wait"}, navigate_body));
  out.emplace_back("_firefox_click", method("_firefox_click", {"selector", "wait"}, click_body));
  out.emplace_back("_firefox_fill", method("_firefox_fill", {"selector", "value", "clear", "wait"}, fill_body));
  out.emplace_back("_firefox_press_key", method("_firefox_press_key", {"key", "selector", "wait"}, press_key_body));
}

}  // namespace corvane::veilor::firefox
