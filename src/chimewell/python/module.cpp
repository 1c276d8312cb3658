// aiskills.chimewell: alarms for agents. The alarm engine (engine.cpp, with its restore
// in restore_binding.cpp), the "alarm" skill (skill.cpp, manage.cpp), AlarmStore
// (store.cpp) and the schedule calendar the workflow timer carries too.

#include "bridge/callable.hpp"
#include "bridge/module_state.hpp"
#include "chimewell/python/binding.hpp"

namespace cw = corvane::chimewell::binding;
namespace bridge = corvane::bridge;

PYBIND11_MODULE(chimewell, m) {
  cw::State& s = cw::Module::create();
  s.skill = {m, bridge::Logger::get("corvane.skills.alarm"), bridge::HostSkillTypes::import()};
  s.keys = cw::Keys::make();
  m.attr("logger") = s.skill.logger.object();

  corvane::calendar::host::define_calendar(m, s.clock);
  cw::define_engine(m);
  cw::define_skill(m);
  cw::define_store(m);

  // Test hooks: every "now" of this module from `fn()` (a naive datetime) instead of
  // the wall clock, None for the wall clock again; the longest single wait of an alarm
  // task and the wait before a catch-up fires, in seconds.
  m.def(
      "_set_clock", [](py::object fn) { cw::state().clock.set_override(fn); }, py::arg("fn"));
  m.def(
      "_set_timing",
      [](double max_wait, double catchup_delay) {
        cw::state().max_wait = max_wait;
        cw::state().catchup_delay = catchup_delay;
      },
      py::arg("max_wait") = 86'400.0, py::arg("catchup_delay") = 10.0);
}
