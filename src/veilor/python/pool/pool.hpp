#pragma once
// What the pool functions and the skills share: the module's globals (read at each
// call, so the host or a test can swap a pool function, the registry or the
// StealthBrowser class), the thread-lock hold and the pool's calls.

#include "bridge/convert.hpp"
#include "bridge/lock.hpp"
#include "bridge/coro.hpp"
#include "bridge/python.hpp"
#include "bridge/text.hpp"
#include "veilor/python/module_state.hpp"

namespace corvane::veilor::pool {

// Texts are built by the interpreter, as a Python body builds them.
using bridge::join;
using bridge::str_of;
using bridge::text;
using bridge::truthy;

// A module global by name, as a Python function body reads it (NameError if absent).
py::object global(const char* name);

using bridge::LockHold;

// Wall-clock seconds since the epoch: time.time(), looked up at each call.
double now();

// The whole seconds from `since` (a number) to now, cut toward zero, as int(...)
// makes them.
py::object whole_seconds_since(py::handle since);

// The pool key of a profile name: "__system__:" + name for the system Chrome profile.
py::object pool_key(py::handle profile_name, bool use_system_profile);

// A skill's agent path: `_agent_path` when it is a non-empty text, else "".
py::object agent_path_of(py::handle given);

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

// Installers, in the module's order.
void install_state(py::module_& module);
void install_functions(py::module_& module);

}  // namespace corvane::veilor::pool
