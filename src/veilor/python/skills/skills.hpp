#pragma once
// What the skill files share: declaring a skill of aiskills.veilor (its parameters,
// the agent path it takes), guarding its body, and lending the profile's browser for
// one operation. Each skill's declaration stands next to its body, in the file of its
// command's prefix; install.cpp defines them in the module's order.

#include <functional>
#include <optional>
#include <vector>

#include "bridge/coro.hpp"
#include "bridge/python.hpp"
#include "bridge/skill.hpp"
#include "veilor/python/module_state.hpp"
#include "veilor/python/pool/pool.hpp"

namespace corvane::veilor::skills {

using bridge::LockHold;
using bridge::ParamSpec;
using bridge::SkillDecl;
using bridge::SkillFlags;
namespace param = bridge::param;
using pool::agent_path_of;
using pool::give_back;
using pool::global;
using pool::join;
using pool::pool_key;
using pool::str_of;
using pool::take_browser;
using pool::Taken;
using pool::text;
using pool::truthy;
using pool::unpack;
using pool::whole_seconds_since;

ParamSpec profile_parameter();  // "profile", default "default"

// Sets the skill class on the module, in the module's category; a skill that acts for
// an agent says SkillFlags::agent_path and takes `_agent_path` after its parameters.
void define(py::module_& module, SkillDecl decl);

// What the host awaits: the skill's body, after it has given back any browser it took.
// The skills catch nothing of their own: the operations they call answer failures as
// failed SkillResults, and a Python error that still escapes (a wrongly typed
// argument, a store error) reaches the host as it is. Only a C++ error, which Python
// could not name, becomes a failed result here: nothing of the core's own reaches
// the host.
template <bridge::Coro (*Body)(py::object, py::dict)>
bridge::Coro guarded(py::object self, py::dict args) {
  try {
    co_return co_await Body(std::move(self), std::move(args));
  } catch (py::error_already_set&) {
    throw;
  } catch (const std::exception& e) {
    co_return host().fail(e.what());
  }
}

// The pool's failure text as a failed result.
py::object pool_failure(py::handle error);

// One operation on the lent browser: answers the awaitable of the operation.
using Operation = std::function<py::object(const py::object& browser)>;

// The page skills' road: the profile's browser from the pool under its usage lock for
// the agent, one operation, the lock given back whatever happened, the operation's
// result answered unchanged (an error leaves after the release).
bridge::Coro lend(py::object profile, py::object agent, Operation operation);
// As lend, with the profile (which must be able to name a pool key) and the agent
// path read from the skill's arguments.
bridge::Coro lend_for(const py::dict& args, Operation operation);

struct Lending {
  py::object profile;
  py::object agent;
};
Lending lending(const py::dict& args);

// target.name() and target.name(arg), by the interpreter's method call.
py::object call_method(const py::object& target, const char* name);
py::object call_method(const py::object& target, const char* name, const py::object& arg);

// The host's maps as the skills' output text: json.dumps(value, indent=2,
// ensure_ascii=False), and a length as a Python int.
py::object json_text(py::handle value);
py::object count_of(py::handle sized);

// The skills, in the module's order (install.cpp).
void install_start(py::module_& module);
void install_navigate(py::module_& module);
void install_click(py::module_& module);
void install_fill(py::module_& module);
void install_type(py::module_& module);
void install_press_key(py::module_& module);
void install_screenshot(py::module_& module);
void install_eval(py::module_& module);
void install_content(py::module_& module);
void install_cookies(py::module_& module);
void install_close(py::module_& module);
void install_wait_manual(py::module_& module);
void install_wait(py::module_& module);
void install_wait_status(py::module_& module);
void install_site_list(py::module_& module);
void install_site_show(py::module_& module);
void install_site_add(py::module_& module);
void install_site_remove(py::module_& module);
void install_site_init(py::module_& module);
void install_profile_list(py::module_& module);
void install_profile_create(py::module_& module);
void install_profile_delete(py::module_& module);

void install_all(py::module_& module);

}  // namespace corvane::veilor::skills
