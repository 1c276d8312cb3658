#pragma once
// What the binding files of aiskills.pressling share.

#include <optional>
#include <string>

#include "bridge/coro.hpp"
#include "bridge/module_state.hpp"
#include "bridge/python.hpp"
#include "pressling/xdotool_route.hpp"

namespace corvane::pressling::binding {

struct State {
  bridge::SkillModule skills;  // the module, "corvane.skills.keyboard", the host's skill types
  py::object sleep;            // time.sleep as the module found it: a pause that Ctrl+C can end
};

using Module = bridge::ModuleState<State>;
inline State& state() { return Module::get(); }
inline const bridge::Logger& logger() { return state().skills.logger; }

// Parameters as the skills read them. Each answers nothing for a value of another type.
std::optional<std::string> text_value(py::handle value);  // a str, lone surrogates kept
std::optional<double> number_value(py::handle value);     // an int or a float
struct Delay {
  std::string decimal;  // as xdotool gets it
  double ms = 0;
};
std::optional<Delay> delay_value(py::handle value);  // an int

// The same, for the route methods: a value of another type is a TypeError.
std::string text_arg(py::handle value, const char* name);
std::string window_arg(py::handle value);  // a false value is no window
double number_arg(py::handle value, const char* name);
Delay delay_arg(py::handle value);

// time.sleep for the seconds when they are more than 0 (bounded, see clamp_seconds).
void pause(double seconds);

// The xdotool route's services: commands run without the GIL, pauses through time.sleep,
// warnings to the module's logger.
Services services();

// Runs an xdotool route; its time-outs and start failures leave as the interpreter's
// subprocess.TimeoutExpired and OSError.
Outcome routed(const std::function<Outcome()>& route);

// A SkillResult with success and a message, or without success and an error.
py::object succeeded(py::handle message);
py::object failed(py::handle error);

// `_get_browser_page(agent_path="")`: the page of the earliest registered browser of
// aiskills.veilor that is started and alive, or None.
py::object browser_page();

// The skill classes, each declared beside its body.
void install_key_press(py::module_& module);
void install_type_text(py::module_& module);

// `_get_browser_page` as a method of the class `owner`.
py::object browser_page_method(const std::string& owner);

}  // namespace corvane::pressling::binding
