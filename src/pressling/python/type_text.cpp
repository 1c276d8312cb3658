// "type-text": a text typed into the focused field of the open browser page, else on the
// X display through xdotool.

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

constexpr std::size_t shown_characters = 50;

// The text as messages show it: its first 50 characters, "..." when it has more.
py::str display_text(py::handle text) {
  if (bridge::text_length(text) <= shown_characters) return py::str(text);
  return bridge::join({bridge::text_prefix(text, shown_characters), py::str("...")});
}

const char* wrong_type_text_argument(py::handle text, py::handle delay, py::handle window, py::handle wait) {
  if (!text_value(text)) return "text parameter must be a string";
  if (!delay_value(delay)) return "delay parameter must be an integer";
  if (bridge::truthy(window) && !text_value(window)) return "window parameter must be a string";
  if (!number_value(wait)) return "wait parameter must be a number";
  return nullptr;
}

// An insertion the page answered false for: nothing had the focus, what had it cannot
// be typed into (the body, a button, a read-only or disabled field), or it kept its value.
bool refused(const py::object& answer) { return answer.ptr() == Py_False; }

py::object type_via_browser(py::handle page, py::handle text, py::handle clear, py::handle delay_ms, py::handle wait) {
  const std::string typed = text_arg(text, "text");
  const Delay delay = delay_arg(delay_ms);
  const double seconds = number_arg(wait, "wait");
  const py::object run_js = page.attr("run_js");
  if (bridge::truthy(clear)) {
    run_js(py::str(clear_script()));
    pause(0.15);
  }
  bool taken = true;
  if (delay.ms > 0) {
    const auto chars = characters(typed);
    for (std::size_t i = 0; i < chars.size() && taken; ++i) {
      taken = !refused(run_js(py::str(insert_script(chars[i]))));
      if (taken && i + 1 < chars.size()) pause(delay.ms / 1000.0);
    }
  } else {
    taken = !refused(run_js(py::str(insert_script(typed))));
  }
  if (!taken) {
    return failed(py::str("Browser text input failed"));
  }
  pause(seconds);
  const py::str shown = display_text(text);
  logger().info(bridge::join({py::str("Browser text input: "), shown}));
  return succeeded(bridge::join({py::str("Input completed text (browser): "), shown}));
}

py::object type_via_xdotool(py::handle text, py::handle clear, py::handle delay_ms, py::handle window,
                            py::handle wait) {
  const std::string typed = text_arg(text, "text");
  const bool clearing = bridge::truthy(clear);
  const Delay delay = delay_arg(delay_ms);
  const std::string window_class = window_arg(window);
  const Millis wait_ms = clamp_seconds(number_arg(wait, "wait"));
  const Outcome outcome =
      routed([&] { return type_text(typed, clearing, delay.decimal, window_class, wait_ms, services()); });
  switch (outcome.kind) {
    case Outcome::Kind::no_xdotool: return failed(py::str(missing_xdotool_error));
    case Outcome::Kind::failed:
      return failed(
          bridge::join({py::str("xdotool type execution failed: "), bridge::text_exact(outcome.error_output)}));
    case Outcome::Kind::done: break;
  }
  const py::str shown = display_text(text);
  logger().info(bridge::join(
      {py::str("xdotool text input: "), shown, py::str(" (delay="), py::str(delay.decimal), py::str("ms)")}));
  return succeeded(bridge::join({py::str("Input completed text: "), shown}));
}

py::object type_execute(py::object self, const py::dict& kwargs) {
  const py::object text = kwargs["text"];
  const py::object clear = kwargs["clear"];
  const py::object delay = kwargs["delay"];
  const py::object window = kwargs["window"];
  const py::object wait = kwargs["wait"];
  if (!bridge::truthy(text)) return failed(py::str("text parameter cannot be empty"));
  if (const char* wrong = wrong_type_text_argument(text, delay, window, wait)) return failed(py::str(wrong));
  const py::object page = self.attr("_get_browser_page")(kwargs["_agent_path"]);
  if (!page.is_none()) {
    std::optional<bridge::ErrorInfo> error;
    try {
      return self.attr("_type_via_browser")(page, text, clear, delay, wait);
    } catch (const std::exception&) {
      error = bridge::current_error();
    }
    logger().warning("Browser text input failed，Fallback to xdotool: " + error->text);
  }
  // A time-out or start failure of xdotool leaves execute as the error it is.
  return self.attr("_type_via_xdotool")(text, clear, delay, window, wait);
}

bridge::Coro type_text_execute(py::object self, py::dict kwargs) { co_return type_execute(self, kwargs); }

}  // namespace

void install_type_text(py::module_& module) {
  namespace param = bridge::param;
  using bridge::Signature;
  bridge::define_skill(
      module,
      {.class_name = "TypeTextSkill",
       .doc = "Keyboard text input - Simulate keyboard text input to the currently focused input field。\n"
              "Supports clearing existing content before input、Character-by-character or all-at-once input。\n"
              "When browser page exists, execute via JS injection; otherwise via xdotool.",
       .name = "type-text",
       .description = "Simulate keyboard text input to the currently focused input field。Supports clearing before "
                      "input、Character-by-character simulated input。With browser, via JS injection (more precise)，"
                      "otherwise via xdotool in VNC/desktop。Applicable to: filling forms, entering search terms, "
                      "entering code, and other text input scenarios。",
       .category = "gui",
       .params =
           {param::text("text", "Text content to input。").execute_default(""),
            param::boolean("clear", "Whether to clear existing content before input，Default true。").optional(true),
            param::integer("delay",
                           "Character-by-character input interval in milliseconds，0=input all at once。"
                           "Default 50ms to simulate real typing。")
                .optional(50),
            param::text("window",
                        "Target window class name (optional), e.g. firefox, chrome. Leave empty to operate "
                        "on current window.")
                .optional(""),
            param::number("wait", "Seconds to wait after input completion，Default 0.5 seconds。").optional(0.5)},
       .flags = bridge::SkillFlags::agent_path,
       .execute = &type_text_execute,
       .extra_attributes = {
           {"_get_browser_page", browser_page_method("TypeTextSkill")},
           {"_type_via_browser", bridge::make_method({"_type_via_browser", "TypeTextSkill._type_via_browser",
                                                      Signature::of({"page", "text", "clear", "delay_ms", "wait"}),
                                                      [](bridge::Call& c) {
                                                        return type_via_browser(c.arg(0), c.arg(1), c.arg(2), c.arg(3),
                                                                                c.arg(4));
                                                      },
                                                      "Inserts the text at the page's focused element"})},
           {"_type_via_xdotool", bridge::make_method({"_type_via_xdotool", "TypeTextSkill._type_via_xdotool",
                                                      Signature::of({"text", "clear", "delay_ms", "window", "wait"}),
                                                      [](bridge::Call& c) {
                                                        return type_via_xdotool(c.arg(0), c.arg(1), c.arg(2), c.arg(3),
                                                                                c.arg(4));
                                                      },
                                                      "Types the text on the X display with xdotool"})},
       }});
}

}  // namespace corvane::pressling::binding
