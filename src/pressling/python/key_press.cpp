// "key-press": a key or a combination pressed in the open browser page, else on the X
// display through xdotool.

#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/skill.hpp"
#include "bridge/text.hpp"
#include "common/duration.hpp"
#include "pressling/python/binding.hpp"
#include "pressling/page_scripts.hpp"

namespace corvane::pressling::binding {
namespace {

// A value of the wrong type for one of the skill's parameters, as a failure text.
const char* wrong_key_press_argument(py::handle key, py::handle window, py::handle wait) {
  if (!text_value(key)) return "key parameter must be a string";
  if (bridge::truthy(window) && !text_value(window)) return "window parameter must be a string";
  if (!number_value(wait)) return "wait parameter must be a number";
  return nullptr;
}

py::object press_via_browser(py::handle page, py::handle key, py::handle wait) {
  const std::string script = key_press_script(page_key(text_arg(key, "key")));
  const double seconds = number_arg(wait, "wait");
  page.attr("run_js")(py::str(script));  // what it answers is not looked at
  pause(seconds);
  logger().info(bridge::join({py::str("Browser key press: "), key}));
  return succeeded(bridge::join({py::str("Key pressed (browser): "), key}));
}

py::object press_via_xdotool(py::handle key, py::handle window, py::handle wait) {
  const std::string keys = text_arg(key, "key");
  const std::string window_class = window_arg(window);
  const Millis wait_ms = clamp_seconds(number_arg(wait, "wait"));
  const Outcome outcome = routed([&] { return press_keys(keys, window_class, wait_ms, services()); });
  switch (outcome.kind) {
    case Outcome::Kind::no_xdotool: return failed(py::str(missing_xdotool_error));
    case Outcome::Kind::failed:
      return failed(
          bridge::join({py::str("xdotool key execution failed: "), bridge::text_exact(outcome.error_output)}));
    case Outcome::Kind::done: break;
  }
  logger().info(bridge::join(
      {py::str("xdotool key press: "), key, py::str(" (Mapping: "), bridge::text_exact(outcome.keys), py::str(")")}));
  return succeeded(bridge::join({py::str("Key pressed: "), key}));
}

py::object press_execute(py::object self, const py::dict& kwargs) {
  const py::object key = kwargs["key"];
  const py::object window = kwargs["window"];
  const py::object wait = kwargs["wait"];
  if (!bridge::truthy(key)) return failed(py::str("key parameter cannot be empty"));
  if (const char* wrong = wrong_key_press_argument(key, window, wait)) return failed(py::str(wrong));
  const py::object page = self.attr("_get_browser_page")(kwargs["_agent_path"]);
  if (!page.is_none()) {
    std::optional<bridge::ErrorInfo> error;
    try {
      return self.attr("_press_via_browser")(page, key, wait);
    } catch (const std::exception&) {
      error = bridge::current_error();
    }
    logger().warning("Browser key press failed，Fallback to xdotool: " + error->text);
  }
  // A time-out or start failure of xdotool leaves execute as the error it is.
  return self.attr("_press_via_xdotool")(key, window, wait);
}

bridge::Coro key_press_execute(py::object self, py::dict kwargs) { co_return press_execute(self, kwargs); }

}  // namespace

void install_key_press(py::module_& module) {
  namespace param = bridge::param;
  using bridge::Signature;
  bridge::define_skill(
      module,
      {.class_name = "KeyPressSkill",
       .doc = "Keyboard key press - Simulate pressing a key or a key combination。\n"
              "Supports single keys and combinations joined with +, such as Ctrl+F9 or Alt+Tab。\n"
              "When browser page exists, execute via JS injection; otherwise via xdotool.",
       .name = "key-press",
       .description =
           "Simulate keyboard key press or combo key operation.Supports single keys (e.g. Enter, Escape, "
           "F1-F12) and key combinations (e.g. Ctrl+F9, Alt+Tab, Ctrl+C, Ctrl+V).Combo keys connected with "
           "+。With browser, via JS injection，otherwise via xdotool in VNC/desktop。Applicable to: shortcut "
           "operations, form submission, window switching, text editing shortcuts, etc.",
       .category = "gui",
       .params = {param::text("key",
                              "Key or key combination to press。Single keys: Enter, Tab, Escape, Backspace, Delete, "
                              "ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Home, End, PageUp, PageDown, F1-F12, "
                              "Space。Combo keys connected with +: Ctrl+F9, Alt+Tab, Ctrl+C, Ctrl+V, Ctrl+A, Ctrl+Z, "
                              "Ctrl+S, Shift+Enter etc.。")
                      .execute_default(""),
                  param::text("window",
                              "Target window class name (optional), e.g. firefox, chrome, code.Leave empty to "
                              "operate on current active window.")
                      .optional(""),
                  param::number("wait", "Seconds to wait after key press，Default 0.5 seconds。").optional(0.5)},
       .flags = bridge::SkillFlags::agent_path,
       .execute = &key_press_execute,
       .extra_attributes = {
           {"_get_browser_page", browser_page_method("KeyPressSkill")},
           {"_press_via_browser",
            bridge::make_method({"_press_via_browser", "KeyPressSkill._press_via_browser",
                                 Signature::of({"page", "key", "wait"}),
                                 [](bridge::Call& c) { return press_via_browser(c.arg(0), c.arg(1), c.arg(2)); },
                                 "Fires keydown and keyup for the key in the page"})},
           {"_press_via_xdotool",
            bridge::make_method({"_press_via_xdotool", "KeyPressSkill._press_via_xdotool",
                                 Signature::of({"key", "window", "wait"}),
                                 [](bridge::Call& c) { return press_via_xdotool(c.arg(0), c.arg(1), c.arg(2)); },
                                 "Presses the key on the X display with xdotool"})},
       }});
}

}  // namespace corvane::pressling::binding
