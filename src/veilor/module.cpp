// aiskills.veilor: the stealth browser, its pool and the browser skills.
// Loading binds the host's logger and skill model and defines classes and state;
// it starts nothing.

#include "bridge/logger.hpp"
#include "bridge/skill.hpp"
#include "veilor/browser/class.hpp"
#include "veilor/display.hpp"
#include "veilor/driver/binding.hpp"
#include "veilor/module_state.hpp"
#include "veilor/pool/install.hpp"

namespace corvane::veilor {

ModuleState& module_state() {
  static ModuleState* s = new ModuleState;  // lives as long as the process
  return *s;
}

}  // namespace corvane::veilor

namespace veilor = corvane::veilor;

PYBIND11_MODULE(veilor, m) {
  veilor::ModuleState& s = veilor::module_state();
  s.module = py::reinterpret_borrow<py::module_>(m);

  // Host bindings: the logger factory and the skill model.
  m.attr("get_logger") = py::module_::import("core.logger").attr("get_logger");
  s.host = corvane::bridge::HostSkillTypes::import();
  m.attr("Skill") = s.host.skill;
  m.attr("SkillResult") = s.host.skill_result;
  m.attr("SkillParameter") = s.host.skill_parameter;

  s.logger = corvane::bridge::Logger::get("corvane.skills.veilor");
  m.attr("logger") = s.logger.object();

  veilor::define_display_helpers(m);
  veilor::driver::define_driver_classes(m);
  py::object browser_class = veilor::define_stealth_browser(m);
  veilor::pool::install(m, browser_class);
}
