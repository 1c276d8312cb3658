// The skills that drive a profile's browser: start, navigate and close, and the page
// family (click, fill, type, press-key, screenshot, eval, content, cookies). Each
// page skill takes the browser from the pool under its usage lock for the calling
// agent, runs one operation, gives the lock back in every outcome and answers the
// operation's result unchanged. The bodies catch nothing of their own: an error leaves
// after the release and reaches the host.

#include <exception>
#include <functional>

#include "bridge/call.hpp"
#include "veilor/pool/pool.hpp"
#include "veilor/pool/skills.hpp"

namespace corvane::veilor::pool {
namespace {

// One page operation on the lent browser: answers the awaitable of the operation.
using Operation = std::function<py::object(const py::object& browser)>;

py::object pool_failure(py::handle error) { return host().result({.success = false, .error = error}); }

bridge::Coro lend(py::object profile, py::object agent, Operation operation) {
  Taken taken = unpack(co_await take_browser(profile, agent));
  if (truthy(taken.error)) co_return pool_failure(taken.error);
  py::object result;
  std::exception_ptr failure;
  try {
    result = co_await operation(taken.browser);
  } catch (const std::exception&) {
    failure = std::current_exception();  // KeyboardInterrupt too: it leaves after the release
  }
  co_await give_back(taken.browser, agent);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

py::object call_method(const py::object& target, const char* name) {
  PyObject* r = PyObject_CallMethod(target.ptr(), name, nullptr);
  if (r == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

py::object call_method(const py::object& target, const char* name, const py::object& arg) {
  py::object method = target.attr(name);
  PyObject* r = PyObject_CallOneArg(method.ptr(), arg.ptr());
  if (r == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

bridge::Coro immediate(py::object value) { co_return value; }

// The page skills' common start: the profile (which must be able to name a pool key)
// and the agent path.
struct Lending {
  py::object profile;
  py::object agent;
};

Lending lending(const py::dict& args) {
  py::object profile = args["profile"];
  if (PyObject_Hash(profile.ptr()) == -1) throw py::error_already_set();
  return {profile, agent_path_of(args["_agent_path"])};
}

bridge::Coro lend_for(const py::dict& args, Operation operation) {
  Lending l = lending(args);
  return lend(std::move(l.profile), std::move(l.agent), std::move(operation));
}

// --- start ---

py::object start_agent_path(const py::object& self, const py::dict& args) {
  py::object given = agent_path_of(args["_agent_path"]);
  if (PyUnicode_GetLength(given.ptr()) > 0) return given;
  return py::getattr(self, "_current_agent_path", py::str(""));
}

bridge::Coro start_body(py::object self, py::dict args) {
  Lending l = lending(args);
  py::object profile = l.profile;
  py::object headless = args["headless"];
  py::object use_system_profile = args["use_system_profile"];
  py::object agent = start_agent_path(self, args);

  Taken taken = unpack(co_await take_browser(profile, agent, headless));
  if (truthy(taken.error)) co_return pool_failure(taken.error);
  py::object result;
  std::exception_ptr failure;
  try {
    py::object working = taken.browser;
    if (truthy(use_system_profile) && !truthy(working.attr("_use_system_profile"))) {
      static const bridge::Keywords get{"profile_name", "headless", "use_system_profile"};
      working = get.call(global("get_stealth_browser"), profile, headless, py::bool_(true));
    }
    if (truthy(working.attr("_started")) && truthy(call_method(working, "_ensure_page"))) {
      py::dict data;
      data["profile"] = profile;
      data["headless"] = working.attr("_headless");
      data["reused"] = py::bool_(true);
      result = host().result(
          {.success = true,
           .message = join({text("Anti-detection browser already running (Profile: "), profile, text(")")}),
           .data = data});
    } else {
      result = co_await call_method(working, "start");
    }
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  co_await give_back(taken.browser, agent);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// --- navigate ---

bridge::Coro navigate_body(py::object url, py::object profile, py::object agent) {
  Taken taken = unpack(co_await take_browser(profile, agent));
  if (truthy(taken.error)) co_return pool_failure(taken.error);
  py::object result;
  std::exception_ptr failure;
  try {
    bool started = truthy(taken.browser.attr("_started"));
    if (!started) {
      result = co_await call_method(taken.browser, "start");
      started = truthy(result.attr("success"));
    }
    if (started) result = co_await call_method(taken.browser, "navigate", url);
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  co_await give_back(taken.browser, agent);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// --- close ---

bridge::Coro close_body(py::object profile) {
  bool vnc = false;
  {
    LockHold hold(global("_browser_lock"));
    py::object browsers = global("_browsers");
    if (truthy(profile)) {
      py::object system_key = pool_key(profile, true);
      for (py::handle key : browsers) {
        if ((key.equal(profile) || key.equal(system_key)) && truthy(browsers[key].attr("_vnc_used"))) {
          vnc = true;
          break;
        }
      }
    } else {
      for (py::handle key : browsers) {
        if (truthy(browsers[key].attr("_vnc_used"))) {
          vnc = true;
          break;
        }
      }
    }
  }
  static const bridge::Keywords close{"profile_name"};
  close.call(global("close_stealth_browser"), profile);
  co_return host().ok(vnc ? "VNC Mode: Browser session released，Firefox Keep running (VNC remote desktop needs it)"
                          : "BrowserClosed");
}

}  // namespace

bridge::Coro start_execute(py::object self, py::dict args) { return start_body(std::move(self), std::move(args)); }

bridge::Coro navigate_execute(py::object self, py::dict args) {
  Lending l = lending(args);
  return navigate_body(args["url"], std::move(l.profile), std::move(l.agent));
}

bridge::Coro close_execute(py::object self, py::dict args) { return close_body(args["profile"]); }

bridge::Coro click_execute(py::object self, py::dict args) {
  py::object selector = args["selector"];
  return lend_for(args, [selector](const py::object& browser) { return call_method(browser, "click", selector); });
}

bridge::Coro fill_execute(py::object self, py::dict args) {
  py::object selector = args["selector"];
  py::object value = args["value"];
  py::object clear = args["clear"];
  return lend_for(args, [selector, value, clear](const py::object& browser) {
    return browser.attr("fill")(selector, value, py::arg("clear") = clear);
  });
}

bridge::Coro type_execute(py::object self, py::dict args) {
  py::object typed = args["text"];
  py::object selector = args["selector"];
  py::object clear = args["clear"];
  py::object delay_ms = args["delay_ms"];
  return lend_for(args, [typed, selector, clear, delay_ms](const py::object& browser) {
    static const bridge::Keywords keywords{"selector", "text", "clear", "delay_ms"};
    return keywords.call(browser.attr("type_text"), selector, typed, clear, delay_ms);
  });
}

bridge::Coro press_key_execute(py::object self, py::dict args) {
  py::object key = args["key"];
  py::object selector = args["selector"];
  return lend_for(args, [key, selector](const py::object& browser) {
    static const bridge::Keywords keywords{"key", "selector"};
    return keywords.call(browser.attr("press_key"), key, selector);
  });
}

bridge::Coro screenshot_execute(py::object self, py::dict args) {
  py::object save_path = args["save_path"];
  return lend_for(args, [save_path](const py::object& browser) {
    static const bridge::Keywords keywords{"save_path"};
    return keywords.call(browser.attr("screenshot"), save_path);
  });
}

bridge::Coro eval_execute(py::object self, py::dict args) {
  py::object script = args["script"];
  return lend_for(args, [script](const py::object& browser) { return call_method(browser, "evaluate", script); });
}

bridge::Coro content_execute(py::object self, py::dict args) {
  return lend_for(args, [](const py::object& browser) { return call_method(browser, "get_content"); });
}

bridge::Coro cookies_execute(py::object self, py::dict args) {
  py::object action = args["action"];
  return lend_for(args, [action](const py::object& browser) {
    static const char* const actions[][2] = {
        {"save", "save_cookies"}, {"load", "load_cookies"}, {"get", "get_cookies"}, {"clear", "clear_cookies"}};
    for (const auto& [word, method] : actions) {
      if (action.equal(py::str(word))) return call_method(browser, method);
    }
    return immediate(host().result({.success = false, .error = join({text("Unknown action: "), action})}))
        .into_python("StealthBrowserCookieSkill.execute");
  });
}

}  // namespace corvane::veilor::pool
