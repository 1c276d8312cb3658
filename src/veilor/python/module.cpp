// aiskills.veilor: the stealth browser, its pool and the browser skills.
// Loading binds the host's logger and skill model and defines classes and state;
// it starts nothing.

#include "bridge/logger.hpp"
#include "bridge/skill.hpp"
#include "veilor/python/browser/class.hpp"
#include "veilor/python/display.hpp"
#include "veilor/python/driver.hpp"
#include "veilor/python/firefox/process_handle.hpp"
#include "veilor/python/module_state.hpp"
#include "veilor/python/pool/install.hpp"

namespace veilor = corvane::veilor;
namespace bridge = corvane::bridge;

PYBIND11_MODULE(veilor, m) {
  // Host bindings first: the logger factory and the skill model.
  m.attr("get_logger") = py::module_::import("core.logger").attr("get_logger");
  bridge::HostSkillTypes host = bridge::HostSkillTypes::import();
  m.attr("Skill") = host.skill;
  m.attr("SkillResult") = host.skill_result;
  m.attr("SkillParameter") = host.skill_parameter;
  bridge::Logger logger = bridge::Logger::get("corvane.skills.veilor");
  m.attr("logger") = logger.object();

  py::module_ module = py::reinterpret_borrow<py::module_>(m);
  veilor::Module::create(veilor::State{
      bridge::SkillModule{module, std::move(logger), std::move(host)},
      py::reinterpret_borrow<py::dict>(m.attr("__dict__")),
  });

  // How long an agent's script may run before it is stopped (seconds, read at each call).
  m.attr("_SCRIPT_TIMEOUT") = py::float_(30.0);
  veilor::define_display_helpers(m);
  veilor::driver::define_driver_classes(m);
  veilor::firefox::define_process_class(module);
  veilor::define_stealth_browser(m);
  veilor::pool::install(m);
}
