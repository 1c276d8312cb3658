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

py::dict table_dict(const std::vector<std::pair<std::string, std::string>>& table) {
  py::dict out;
  for (const auto& [name, value] : table) out[py::str(name)] = py::str(value);
  return out;
}

}  // namespace

PYBIND11_MODULE(pressling, m) {
  m.doc() = "Keyboard skills: key presses and typing into the open browser page or the focused window";
  // The host's modules are needed unguarded: without them the module does not load.
  binding::State& state = binding::Module::create(binding::State{
      bridge::SkillModule{m, bridge::Logger::get("corvane.skills.keyboard"), bridge::HostSkillTypes::import()},
      bridge::py_cache().time.attr("sleep")});
  m.attr("logger") = state.skills.logger.object();
  m.attr("XDOTOOL_KEY_MAP") = table_dict(corvane::xdotool::key_map());
  m.attr("JS_SPECIAL_KEYS") = table_dict(corvane::pressling::js_special_keys());
  m.attr("JS_MODIFIER_MAP") = table_dict(corvane::pressling::js_modifier_map());
  binding::install_key_press(m);
  binding::install_type_text(m);
}
