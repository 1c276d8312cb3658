// The registry of pooled browsers and their lending: one StealthBrowser per pool key
// for the whole process, lent to one agent path at a time through its usage lock.

#include "veilor/python/pool/registry.hpp"

#include "bridge/cache.hpp"
#include "bridge/call.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "veilor/python/pool/pool.hpp"

namespace corvane::veilor::pool {
namespace {

// A Python dict's value for `key`, or a null handle (errors of __eq__/__hash__ raise).
py::object dict_get(py::handle dict, py::handle key) {
  PyObject* value = PyDict_GetItemWithError(dict.ptr(), key.ptr());
  if (value == nullptr && PyErr_Occurred()) throw py::error_already_set();
  return py::reinterpret_borrow<py::object>(value);
}

void log_info(py::handle text) { global("logger").attr("info")(text); }

}  // namespace

void quit_driver_quietly(py::handle browser) {
  try {
    py::object driver = browser.attr("_browser");
    if (!driver.is_none()) driver.attr("quit")();
  } catch (const std::exception&) {
    bridge::current_error();
  }
}

bool is_held(py::handle browser) { return truthy(browser.attr("is_busy")()); }

py::object get_stealth_browser(py::object profile_name, py::object headless, py::object use_system_profile) {
  static const bridge::Keywords create{"profile_name", "headless", "use_system_profile"};
  py::object key = pool_key(profile_name, truthy(use_system_profile));
  LockHold hold(global("_browser_lock"));
  py::object browsers = global("_browsers");
  if (py::object existing = dict_get(browsers, key)) {
    bool reuse = false;
    if (truthy(existing.attr("_started"))) {
      reuse = truthy(existing.attr("_ensure_page")());
    } else {
      // Not started but lent: its holder may be starting it right now; a second
      // browser for the key would launch a second Chrome on the same profile.
      reuse = is_held(existing);
    }
    if (reuse) {
      global("_touch_browser_usage")(key);
      return existing;
    }
    log_info(join({text("BrowserInstanceinvalidate (profile="), key, text(")，1stinre-Build...")}));
    quit_driver_quietly(existing);
    if (PyDict_DelItem(browsers.ptr(), key.ptr()) != 0) throw py::error_already_set();
  }
  py::object browser = create.call(global("StealthBrowser"), profile_name, headless, use_system_profile);
  if (PyObject_SetItem(browsers.ptr(), key.ptr(), browser.ptr()) != 0) {
    throw py::error_already_set();
  }
  global("_touch_browser_usage")(key);
  return browser;
}

void touch_browser_usage(py::object cache_key) {
  py::object last_used = global("_browser_last_used");
  py::float_ time(now());
  if (PyObject_SetItem(last_used.ptr(), cache_key.ptr(), time.ptr()) != 0) {
    throw py::error_already_set();
  }
}

bool system_entry_serves(py::handle profile_name) {
  LockHold hold(global("_browser_lock"));
  py::object browsers = global("_browsers");
  py::object system = dict_get(browsers, pool_key(profile_name, true));
  if (!system || !truthy(system.attr("_started"))) return false;
  py::object plain = dict_get(browsers, profile_name);
  return !plain || !truthy(plain.attr("_started"));
}

bridge::Coro acquire_browser_or_fail(py::object profile_name, py::object agent_path, py::object timeout,
                                     py::object headless) {
  static const bridge::Keywords get_plain{"profile_name", "headless"};
  static const bridge::Keywords get_system{"profile_name", "headless", "use_system_profile"};
  static const bridge::Keywords acquire{"agent_path", "timeout"};
  // A browser that the start skill launched on the system Chrome profile lives under
  // its own key; the page skills reach it while the plain entry has not been started.
  py::object get = global("get_stealth_browser");
  py::object browser = system_entry_serves(profile_name) ? get_system.call(get, profile_name, headless, py::bool_(true))
                                                         : get_plain.call(get, profile_name, headless);
  if (browser.is_none()) {
    co_return py::make_tuple(py::none(),
                             join({text("BrowserInstanceCreation failed (profile="), profile_name, text(")")}));
  }
  py::object ok = co_await acquire.call(browser.attr("acquire"), agent_path, timeout);
  if (truthy(ok)) co_return py::make_tuple(browser, py::str(""));

  py::object holder = browser.attr("_current_user");
  if (!truthy(holder)) holder = text("Unknown");
  py::object acquired_at = browser.attr("_acquired_at");
  py::object held =
      truthy(acquired_at)
          ? py::object(join({text("，alreadyOccupied "), whole_seconds_since(acquired_at), text(" seconds")}))
          : py::object(py::str(""));
  co_return py::make_tuple(
      py::none(),
      join({text("BrowserbyOccupied (profile="), profile_name, text(")，whenfrontUser/holder: "), holder, held,
            text("。pleaseSlightlyafteragainTry，oruseuse browser_wait_status ToolViewBrowserStatus。")}));
}

bridge::Coro acquire_browser(py::object profile_name, py::object agent_path, py::object timeout) {
  static const bridge::Keywords acquire{"agent_path", "timeout"};
  py::object browser = global("get_stealth_browser")(profile_name);
  if (browser.is_none()) co_return py::none();
  py::object ok = co_await acquire.call(browser.attr("acquire"), agent_path, timeout);
  co_return truthy(ok) ? browser : py::none();
}

bridge::Coro release_browser(py::object browser, py::object agent_path) {
  static const bridge::Keywords release{"agent_path"};
  if (browser.is_none()) co_return py::none();
  co_await release.call(browser.attr("release"), agent_path);
  // Use lasts until the release: idle time is counted from here, not from the hand-out.
  LockHold hold(global("_browser_lock"));
  py::object touch = global("_touch_browser_usage");
  for (auto item : py::reinterpret_borrow<py::dict>(global("_browsers"))) {
    if (item.second.is(browser)) touch(item.first);
  }
  co_return py::none();
}

py::object get_all_browser_lock_status() {
  py::list status;
  LockHold hold(global("_browser_lock"));
  py::object browsers = global("_browsers");
  for (py::handle key : browsers) {
    py::object info = browsers[key].attr("get_lock_info")();
    info[py::str("cache_key")] = key;
    status.append(info);
  }
  return status;
}

py::object get_browser_usage_lock(py::object profile_name) {
  LockHold hold(global("_browser_usage_mutex"));
  py::object locks = global("_browser_usage_locks");
  if (py::object lock = dict_get(locks, profile_name)) return lock;
  py::object lock = bridge::py_cache().asyncio.attr("Lock")();
  if (PyObject_SetItem(locks.ptr(), profile_name.ptr(), lock.ptr()) != 0) {
    throw py::error_already_set();
  }
  return lock;
}

}  // namespace corvane::veilor::pool
