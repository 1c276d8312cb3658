#pragma once
// The pool's registry and lending operations, and the drop helpers closing shares.

#include "bridge/coro.hpp"
#include "bridge/python.hpp"

namespace corvane::veilor::pool {

py::object get_stealth_browser(py::object profile_name, py::object headless, py::object use_system_profile);
void touch_browser_usage(py::object cache_key);
bridge::Coro acquire_browser_or_fail(py::object profile_name, py::object agent_path, py::object timeout,
                                     py::object headless);
bridge::Coro acquire_browser(py::object profile_name, py::object agent_path, py::object timeout);
bridge::Coro release_browser(py::object browser, py::object agent_path);
py::object get_all_browser_lock_status();
py::object get_browser_usage_lock(py::object profile_name);

void close_stealth_browser(py::object profile_name);
bridge::Coro close_async(py::object profile_name);
py::object cleanup_idle_browsers(py::object max_idle_seconds);

// True while the browser's usage lock is held.
bool is_held(py::handle browser);
// browser._browser.quit() when the handle is set; its errors (and the test's) dropped.
void quit_driver_quietly(py::handle browser);
// A started "__system__:" entry of the profile while its plain entry is not started.
bool system_entry_serves(py::handle profile_name);

}  // namespace corvane::veilor::pool
