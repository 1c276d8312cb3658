// "browser-wait-status": who holds which browser, and a wait for a held one to come
// free; declared next to its body.

#include <exception>

#include "bridge/numbers.hpp"
#include "bridge/call.hpp"
#include "veilor/python/skills/skills.hpp"

namespace corvane::veilor::skills {

namespace {

py::object status_seconds(py::handle value) { return py::float_(bridge::float_of(value)); }

py::object get_or(const py::object& map, const char* key, py::handle fallback) {
  return map.attr("get")(key, fallback);
}

py::object joined_lines(const py::list& lines) {
  PyObject* s = PyUnicode_Join(text("\n").ptr(), lines.ptr());
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(s);
}

bool ends_with(py::handle text, py::handle suffix) {
  py::object t = PyUnicode_Check(text.ptr()) ? py::reinterpret_borrow<py::object>(text) : py::object(str_of(text));
  py::object s = PyUnicode_Check(suffix.ptr()) ? py::reinterpret_borrow<py::object>(suffix)
                                               : py::object(str_of(suffix));
  const Py_ssize_t r = PyUnicode_Tailmatch(t.ptr(), s.ptr(), 0, PY_SSIZE_T_MAX, 1);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

bridge::Coro wait_status_body(py::object profile, py::object wait, py::object wait_timeout, py::object agent) {
  py::list status = py::list(global("get_all_browser_lock_status")());
  if (status.empty()) {
    py::str none = text("whenfrontnohasactive'sBrowserInstance");
    co_return host().result({.success = true, .message = none, .output = none});
  }
  if (truthy(profile)) {
    py::list kept;
    for (py::handle item : status) {
      py::object map = py::reinterpret_borrow<py::object>(item);
      if (ends_with(get_or(map, "cache_key", text("")), profile) || get_or(map, "profile", text("")).equal(profile)) {
        kept.append(map);
      }
    }
    if (kept.empty()) {
      py::str none = join({text("nohasFound profile '"), profile, text("' 'sBrowserInstance")});
      co_return host().result({.success = true, .message = none, .output = none});
    }
    status = kept;
  }

  py::list lines;
  bool all_idle = true;
  for (py::handle item : status) {
    py::object map = py::reinterpret_borrow<py::object>(item);
    py::object name = get_or(map, "profile", text("?"));
    const bool busy = truthy(get_or(map, "busy", py::bool_(false)));
    py::object user = get_or(map, "current_user", text(""));
    py::object acquired_at = get_or(map, "acquired_at", py::int_(0));
    const bool started = truthy(get_or(map, "started", py::bool_(false)));
    if (!started) {
      lines.append(join({text("- "), name, text(": WeiStart")}));
    } else if (busy) {
      py::object held = acquired_at.equal(py::int_(0)) ? py::object(py::int_(0)) : whole_seconds_since(acquired_at);
      lines.append(join({text("- "), name, text(": byOccupied (User/holder: "), user, text(", alreadyOccupied "), held,
                         text(" seconds)")}));
      all_idle = false;
    } else {
      lines.append(join({text("- "), name, text(": Idle")}));
    }
  }

  if (truthy(wait) && !all_idle) {
    lines.append(join({text("\n1stinWaitBrowserIdle (mostlong "), wait_timeout, text(" seconds)...")}));
    py::object target;
    for (py::handle item : status) {
      py::object map = py::reinterpret_borrow<py::object>(item);
      if (!truthy(get_or(map, "busy", py::bool_(false)))) continue;
      py::object key = get_or(map, "cache_key", text(""));
      LockHold hold(global("_browser_lock"));
      py::object found = global("_browsers").attr("get")(key);
      if (!found.is_none()) {
        target = found;
        break;
      }
    }
    if (target) {
      static const bridge::Keywords acquire{"agent_path", "timeout"};
      static const bridge::Keywords release{"agent_path"};
      py::object ok = co_await acquire.call(target.attr("acquire"), agent, status_seconds(wait_timeout));
      if (truthy(ok)) {
        lines.append(join({text("BrowseralreadyIdle! (profile="), target.attr("profile_name"), text(")")}));
        co_await release.call(target.attr("release"), agent);
        co_return host().result(
            {.success = true, .message = text("BrowseralreadyIdle"), .output = joined_lines(lines)});
      }
      lines.append(join({text("Wait timeout ("), wait_timeout, text(" seconds)，BrowserStill occupied")}));
      co_return host().result({.success = false,
                               .error = join({text("WaitBrowserIdleTimeout ("), wait_timeout, text(" seconds)")}),
                               .output = joined_lines(lines)});
    }
  }
  co_return host().result({.success = true,
                           .message = text(all_idle ? "thehasBrowserIdle" : "hasBrowserbyOccupied"),
                           .output = joined_lines(lines)});
}

bridge::Coro wait_status_execute(py::object self, py::dict args) {
  return wait_status_body(args["profile"], args["wait"], args["wait_timeout"], agent_path_of(args["_agent_path"]));
}

}  // namespace

void install_wait_status(py::module_& module) {
  define(module,
         {.class_name = "BrowserWaitStatusSkill",
          .doc = "ViewBrowserLockStatus",
          .name = "browser-wait-status",
          .description =
              "ViewBrowserLockStatus — whenBrowserOperation failedHint「BrowserbyOccupied」Hour，Use this tool to see "
              "which agent is using the browser、how long it has been occupied，and estimated wait time。Can also be "
              "used to actively wait for browser idle。",
          .params = {param::text("profile", "Profile Name（empty=Viewthehas）").optional(""),
                     param::boolean("wait", "iswhetherWaitBrowserIdle（mostmanyWait 120 seconds）").optional(false),
                     param::integer("wait_timeout", "Maximum wait seconds（Default 120）").optional(120)},
          .flags = SkillFlags::agent_path,
          .execute = guarded<wait_status_execute>});
}

}  // namespace corvane::veilor::skills
