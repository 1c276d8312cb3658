#pragma once
// What the pool functions and the skills share: the module's globals (read at each
// call, so the host or a test can swap a pool function, the registry or the
// StealthBrowser class), the thread-lock hold, texts built by the interpreter and the
// SkillResult shapes.

#include <initializer_list>
#include <string>

#include "bridge/call.hpp"
#include "bridge/callable.hpp"
#include "bridge/coro.hpp"
#include "bridge/convert.hpp"
#include "bridge/python.hpp"
#include "bridge/skill.hpp"

namespace corvane::veilor::pool {

struct Loaded {
  bridge::HostSkillTypes host;
  py::module_ module;  // aiskills.veilor
  py::dict globals;    // its __dict__
  py::module_ threading;
  py::module_ asyncio;
  py::object round;  // builtins.round
  py::module_ time;  // time.time is read at each call, so a test can set the clock
};

// Filled once by install(); never freed (the interpreter outlives the module).
Loaded& loaded();
void set_loaded(Loaded* value);

// A module global by name, as a Python function body reads it (NameError if absent).
py::object global(const char* name);

// Holds a threading.Lock for a scope; Lock.acquire releases the GIL while it blocks.
class LockHold {
 public:
  explicit LockHold(py::object lock);
  ~LockHold();
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  py::object lock_;
};

// Wall-clock seconds since the epoch: time.time(), looked up at each call.
double now();

// The interpreter's texts: str(value), concatenation of parts (literals are UTF-8).
py::str str_of(py::handle value);
py::str lit(const char* utf8);
py::str join(std::initializer_list<py::handle> parts);

using bridge::truthy;

// The whole seconds from `since` (a number) to now, cut toward zero, as int(...)
// makes them.
py::object whole_seconds_since(py::handle since);

// The pool key of a profile name: "__system__:" + name for the system Chrome profile.
py::object pool_key(py::handle profile_name, bool use_system_profile);

// kwargs[name], or `fallback` when absent.
py::object keyword(const py::dict& kwargs, const char* name, py::handle fallback);

// Binds a call of a module function to its declared parameters (name, default); a
// missing parameter without a default or an unknown keyword raises TypeError.
struct Param {
  const char* name;
  py::object fallback;  // null: required
};
std::vector<py::object> bind(const char* function, const bridge::Call& call,
                             std::initializer_list<Param> params);

// SkillResult(success=..., message=...) and the like, through the host's own class.
py::object result_message(bool success, py::handle message);
py::object result_error(py::handle error);
py::object result_message_data(py::handle message, py::handle data);
py::object result_message_output(py::handle message, py::handle output);
py::object result_message_data_output(py::handle message, py::handle data, py::handle output);
py::object result_error_output(py::handle error, py::handle output);

// A skill's agent path: `_agent_path` when it is a non-empty text, else "".
py::object agent_path_of(const py::dict& kwargs);

// A skill's keyword, where a missing required one raises TypeError as the declared
// signature would (the skill's guard turns it into a failed result).
py::object required(const py::dict& kwargs, const char* skill_class, const char* name);

// The pool calls every skill makes, through the module globals (so the host or a test
// can swap them): _acquire_browser_or_fail(profile_name=, agent_path=[, headless=]) and
// release_browser(browser, agent_path=).
py::object take_browser(py::handle profile, py::handle agent);
py::object take_browser(py::handle profile, py::handle agent, py::handle headless);
py::object give_back(py::handle browser, py::handle agent);

// The pool's pair (browser or None, error text), unpacked as `a, b = pair` would.
struct Taken {
  py::object browser;
  py::object error;
};
Taken unpack(py::handle pair);

// A failed SkillResult for an error that reached the skill's edge: its type and text.
py::object result_from_cpp_error(const char* what);

// Installers, in the module's order.
void install_state(py::module_& module);
void install_functions(py::module_& module);
void install_browser_skills(py::module_& module);
void install_site_skills(py::module_& module);


}  // namespace corvane::veilor::pool
