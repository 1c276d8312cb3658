// aiskills.pressling: the keyboard skills "key-press" and "type-text". Input goes to the
// page of a browser that aiskills.veilor already has open, through page script, and
// otherwise to the X display through xdotool.

#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "bridge/logger.hpp"
#include "bridge/skill.hpp"
#include "pressling/python/binding.hpp"
#include "pressling/page_scripts.hpp"
#include "xdotool/keys.hpp"

namespace {

namespace bridge = corvane::bridge;
namespace binding = corvane::pressling::binding;
using bridge::ParamSpec;

py::dict table_dict(const std::vector<std::pair<std::string, std::string>>& table) {
  py::dict out;
  for (const auto& [name, value] : table) out[py::str(name)] = py::str(value);
  return out;
}

bridge::SkillSpec key_press_spec() {
  bridge::SkillSpec spec;
  spec.class_name = "KeyPressSkill";
  spec.doc =
      "Keyboard key press - Simulate pressing a key or a key combination。\n"
      "Supports single keys and combinations joined with +, such as Ctrl+F9 or Alt+Tab。\n"
      "When browser page exists, execute via JS injection; otherwise via xdotool.";
  spec.name = "key-press";
  spec.description =
      "Simulate keyboard key press or combo key operation.Supports single keys (e.g. Enter, Escape, "
      "F1-F12) and key combinations (e.g. Ctrl+F9, Alt+Tab, Ctrl+C, Ctrl+V).Combo keys connected with "
      "+。With browser, via JS injection，otherwise via xdotool in VNC/desktop。Applicable to: shortcut "
      "operations, form submission, window switching, text editing shortcuts, etc.";
  spec.category = "gui";
  spec.parameters = {
      ParamSpec{"key", "string",
                "Key or key combination to press。Single keys: Enter, Tab, Escape, Backspace, Delete, "
                "ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Home, End, PageUp, PageDown, F1-F12, Space。"
                "Combo keys connected with +: Ctrl+F9, Alt+Tab, Ctrl+C, Ctrl+V, Ctrl+A, Ctrl+Z, Ctrl+S, "
                "Shift+Enter etc.。",
                true, std::nullopt, std::nullopt},
      ParamSpec{"window", "string",
                "Target window class name (optional), e.g. firefox, chrome, code.Leave empty to operate on "
                "current active window.",
                false, py::str(""), std::nullopt},
      ParamSpec{"wait", "float", "Seconds to wait after key press，Default 0.5 seconds。", false,
                py::float_(0.5), std::nullopt},
  };
  spec.execute = &binding::key_press_execute;
  spec.execute_signature = bridge::Signature::keywords_after({{"key", py::str("")},
                                                              {"window", py::str("")},
                                                              {"wait", py::float_(0.5)},
                                                              {"_agent_path", py::str("")}});
  spec.extra_attributes = binding::key_press_methods();
  return spec;
}

bridge::SkillSpec type_text_spec() {
  bridge::SkillSpec spec;
  spec.class_name = "TypeTextSkill";
  spec.doc =
      "Keyboard text input - Simulate keyboard text input to the currently focused input field。\n"
      "Supports clearing existing content before input、Character-by-character or all-at-once input。\n"
      "When browser page exists, execute via JS injection; otherwise via xdotool.";
  spec.name = "type-text";
  spec.description =
      "Simulate keyboard text input to the currently focused input field。Supports clearing before "
      "input、Character-by-character simulated input。With browser, via JS injection (more precise)，"
      "otherwise via xdotool in VNC/desktop。Applicable to: filling forms, entering search terms, "
      "entering code, and other text input scenarios。";
  spec.category = "gui";
  spec.parameters = {
      ParamSpec{"text", "string", "Text content to input。", true, std::nullopt, std::nullopt},
      ParamSpec{"clear", "boolean", "Whether to clear existing content before input，Default true。", false,
                py::bool_(true), std::nullopt},
      ParamSpec{"delay", "integer",
                "Character-by-character input interval in milliseconds，0=input all at once。Default 50ms "
                "to simulate real typing。",
                false, py::int_(50), std::nullopt},
      ParamSpec{"window", "string",
                "Target window class name (optional), e.g. firefox, chrome. Leave empty to operate on "
                "current window.",
                false, py::str(""), std::nullopt},
      ParamSpec{"wait", "float", "Seconds to wait after input completion，Default 0.5 seconds。", false,
                py::float_(0.5), std::nullopt},
  };
  spec.execute = &binding::type_text_execute;
  spec.execute_signature = bridge::Signature::keywords_after({{"text", py::str("")},
                                                              {"clear", py::bool_(true)},
                                                              {"delay", py::int_(50)},
                                                              {"window", py::str("")},
                                                              {"wait", py::float_(0.5)},
                                                              {"_agent_path", py::str("")}});
  spec.extra_attributes = binding::type_text_methods();
  return spec;
}

}  // namespace

PYBIND11_MODULE(pressling, m) {
  m.doc() = "Keyboard skills: key presses and typing into the open browser page or the focused window";
  // The host's modules are needed unguarded: without them the module does not load.
  binding::State& state = binding::Module::create(binding::State{
      bridge::SkillModule{m, bridge::Logger::get("corvane.skills.keyboard"),
                          bridge::HostSkillTypes::import()},
      bridge::py_cache().time.attr("sleep")});
  m.attr("logger") = state.skills.logger.object();
  m.attr("XDOTOOL_KEY_MAP") = table_dict(corvane::xdotool::key_map());
  m.attr("JS_SPECIAL_KEYS") = table_dict(corvane::pressling::js_special_keys());
  m.attr("JS_MODIFIER_MAP") = table_dict(corvane::pressling::js_modifier_map());
  bridge::define_skill(m, state.skills.host, key_press_spec());
  bridge::define_skill(m, state.skills.host, type_text_spec());
}
