// Taking browsers out of the pool: the close of one profile or of all, and the idle
// clean-up. A drop never calls the browser's own close nor touches its usage lock: an
// agent that holds a dropped browser keeps it until its release.

#include "bridge/numbers.hpp"
#include "veilor/python/pool/pool.hpp"
#include "veilor/python/pool/registry.hpp"

namespace corvane::veilor::pool {
namespace {

void pop_key(py::handle map, py::handle key) {
  PyObject* r = PyObject_CallMethod(map.ptr(), "pop", "OO", key.ptr(), Py_None);
  if (r == nullptr) throw py::error_already_set();
  Py_DECREF(r);
}

void detach(py::handle browser) {
  browser.attr("_started") = py::bool_(false);
  browser.attr("_debug_port") = py::int_(0);
  quit_driver_quietly(browser);
  browser.attr("_browser") = py::none();
  browser.attr("_page") = py::none();
}

// With _browser_lock held: the key leaves every table, its browser is detached.
void drop_key(py::handle key) {
  py::object browsers = global("_browsers");
  PyObject* removed = PyObject_CallMethod(browsers.ptr(), "pop", "OO", key.ptr(), Py_None);
  if (removed == nullptr) throw py::error_already_set();
  py::object browser = py::reinterpret_steal<py::object>(removed);
  pop_key(global("_browser_last_used"), key);
  {
    LockHold usage(global("_browser_usage_mutex"));
    pop_key(global("_browser_usage_locks"), key);
  }
  if (!browser.is_none()) detach(browser);
}

bool any_on_vnc() {
  LockHold hold(global("_browser_lock"));
  py::object browsers = global("_browsers");
  for (py::handle key : browsers) {
    if (truthy(browsers[key].attr("_vnc_used"))) return true;
  }
  return false;
}


}  // namespace

void close_stealth_browser(py::object profile_name) {
  {
    LockHold hold(global("_browser_lock"));
    py::object browsers = global("_browsers");
    if (truthy(profile_name)) {
      py::object system_key = pool_key(profile_name, true);
      py::list matched;
      for (py::handle key : py::list(browsers)) {
        if (key.equal(profile_name) || key.equal(system_key)) matched.append(key);
      }
      for (py::handle key : matched) drop_key(key);
    } else {
      // Dropping all detaches each browser as dropping one key does, dead handles too.
      for (py::handle browser : py::list(browsers.attr("values")())) detach(browser);
      browsers.attr("clear")();
      global("_browser_last_used").attr("clear")();
      LockHold usage(global("_browser_usage_mutex"));
      global("_browser_usage_locks").attr("clear")();
    }
  }
  if (!any_on_vnc()) global("_stop_xvfb")();
}

// Runs the close on the calling task; it blocks the loop for its length.
bridge::Coro close_async(py::object profile_name) {
  global("close_stealth_browser")(profile_name);
  co_return py::none();
}

py::object cleanup_idle_browsers(py::object max_idle_seconds) {
  py::object limit = max_idle_seconds;
  if (limit.equal(py::int_(0))) limit = global("_BROWSER_IDLE_TIMEOUT");
  const double limit_seconds = bridge::real_of(limit);
  const double now_seconds = now();
  py::list collected;
  {
    LockHold hold(global("_browser_lock"));
    py::object browsers = global("_browsers");
    py::object last_used = global("_browser_last_used");
    for (py::handle item : py::list(last_used.attr("items")())) {
      py::object key = item[py::int_(0)];
      if (!(now_seconds - bridge::real_of(item[py::int_(1)]) > limit_seconds)) continue;
      PyObject* browser = PyDict_GetItemWithError(browsers.ptr(), key.ptr());
      if (browser == nullptr) {
        if (PyErr_Occurred()) throw py::error_already_set();
        continue;
      }
      // A browser in use is not idle, however long ago it was handed out.
      if (is_held(browser)) continue;
      collected.append(key);
    }
    for (py::handle key : collected) drop_key(key);
  }
  const std::size_t count = py::len(collected);
  if (count > 0) {
    global("logger").attr("info")(join({text("BrowserIdleCleanup: Close "), py::int_(count),
                                        text(" timeout instance(s) ("), py::repr(collected), text(")")}));
  }
  return py::int_(count);
}

}  // namespace corvane::veilor::pool
