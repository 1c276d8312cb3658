// `_firefox_navigate`, `_firefox_click`, `_firefox_fill` and `_firefox_press_key`:
// Firefox driven from outside, through its command line and xdotool.

#include <thread>

#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "veilor/python/firefox/binding.hpp"
#include "veilor/firefox/launch.hpp"
#include "veilor/python/firefox/methods.hpp"
#include "veilor/firefox/navigate.hpp"
#include "veilor/python/firefox/process_handle.hpp"
#include "veilor/firefox/x_run.hpp"
#include "xdotool/commands.hpp"
#include "xdotool/keys.hpp"
#include "veilor/python/module_state.hpp"

namespace corvane::veilor::firefox {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNoWindow = "Firefox+VNC: Not found Firefox Window。pleasein VNC inConfirm Firefox Opened。";

py::object navigate_body(bridge::Call& call) {
  const EnvChanges env = firefox_environment(display_value());
  std::string url;
  try {
    url = text_of(call.arg(0));
    const double wait = bridge::float_of(call.arg(1));
    // An address is one argument of Firefox's command line: one that starts with "-"
    // would be read as an option (-new-instance, -P, ...), so it is refused.
    if (!url.empty() && url.front() == '-') {
      return host().fail("Firefox Navigation failed: an address may not start with \"-\": " + url);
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
      case OpenResult::Kind::kNoExecutable: return host().fail("Firefox Not found");
      case OpenResult::Kind::kOpenerFailed:
        return host().fail("Firefox Open URL Failed (exit code: " + std::to_string(opened.exit_code) + "): " + url);
      case OpenResult::Kind::kNoWindow:
        return host().fail("Firefox Open URL Failed (no remote channel and no Firefox window): " + url);
      case OpenResult::Kind::kHandedOver: log_info("Firefox alreadyforward URL toalreadyhasInstance: " + url); break;
      case OpenResult::Kind::kTyped:
        log_info("Firefox has no remote channel here; URL entered in its address bar: " + url);
        break;
      case OpenResult::Kind::kNewInstance:
        // The opener is the profile's Firefox now: keep it as ours, so that closing
        // ends it and its exit is collected.
        call.self.attr("_firefox_process") = make_process_handle(std::move(opened.child), opened.argv);
        break;
    }
    sleep_seconds(wait);
    log_info("Firefox Opened URL: " + url);
    py::dict data;
    data["url"] = url;
    return host().result({.success = true, .message = bridge::text("Firefox Opened: " + url), .data = data});
  } catch (const std::exception&) {
    return host().fail("Firefox Navigation failed: " + bridge::current_error().text);
  }
}

py::object click_body(bridge::Call& call) {
  const std::string display = display_value();
  try {
    const std::string selector = text_of(call.arg(0));
    const double wait = bridge::float_of(call.arg(1));
    std::optional<std::string> window;
    {
      bridge::ReleaseGil unlocked;
      window = find_and_activate_firefox_window(display);
      if (window) run_x(xdotool::click(*window), display, 5s);
    }
    if (!window) {
      return host().fail("Firefox+VNC: Not found Firefox Window，CannotClick。pleasein VNC inConfirm Firefox Opened。");
    }
    sleep_seconds(wait);
    return host().ok("Firefox+VNC: alreadyin Firefox WindowClick (selector=" + selector +
                     ")。VNC ModeClick precision is limited, suggest manual operation。");
  } catch (const std::exception&) {
    return host().fail("Firefox+VNC click failed: " + bridge::current_error().text +
                       "。SuggestionManual operation in VNC。");
  }
}

py::object fill_body(bridge::Call& call) {
  const std::string display = display_value();
  try {
    const std::string value = text_of(call.arg(1));
    const bool clear = bridge::truthy(call.arg(2));
    const double wait = bridge::float_of(call.arg(3));
    std::optional<std::string> window;
    {
      bridge::ReleaseGil unlocked;
      window = find_and_activate_firefox_window(display);
      if (window) {
        if (clear) {
          run_x(xdotool::key(*window, "ctrl+a"), display, 3s);
          std::this_thread::sleep_for(200ms);
        }
        run_x(xdotool::type(*window, "50", value), display, 15s);
      }
    }
    if (!window) return host().fail(kNoWindow);
    sleep_seconds(wait);
    return host().ok(
        "Firefox+VNC: Input completedTextto Firefox。pleaseConfirmInputframealreadySelectin（firstin VNC inClickgoalInputframe）。");
  } catch (const std::exception&) {
    return host().fail("Firefox+VNC Input failed: " + bridge::current_error().text);
  }
}

py::object press_key_body(bridge::Call& call) {
  const std::string display = display_value();
  try {
    const std::string key = text_of(call.arg(0));
    const double wait = bridge::float_of(call.arg(2));
    const std::string keys = xdotool::translate_key(key);
    std::optional<std::string> window;
    {
      bridge::ReleaseGil unlocked;
      window = find_and_activate_firefox_window(display);
      if (window) run_x(xdotool::key(*window, keys), display, 5s);
    }
    if (!window) return host().fail(kNoWindow);
    sleep_seconds(wait);
    return host().ok("Firefox+VNC: Key pressed: " + key);
  } catch (const std::exception&) {
    return host().fail("Firefox+VNC Key press failed: " + bridge::current_error().text);
  }
}

}  // namespace

bridge::Method navigate_method() {
  return method("_firefox_navigate", {{Param::required("url"), with("wait", py::float_(2.0))}}, navigate_body);
}
bridge::Method click_method() {
  return method("_firefox_click", {{Param::required("selector"), with("wait", py::float_(1.0))}}, click_body);
}
bridge::Method fill_method() {
  return method("_firefox_fill",
                {{Param::required("selector"), Param::required("value"), with("clear", py::bool_(true)),
                  with("wait", py::float_(0.5))}},
                fill_body);
}
bridge::Method press_key_method() {
  return method("_firefox_press_key",
                {{Param::required("key"), with("selector", py::str("")), with("wait", py::float_(0.5))}},
                press_key_body);
}

}  // namespace corvane::veilor::firefox
