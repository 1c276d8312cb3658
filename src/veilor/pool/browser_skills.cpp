// The skills that drive a profile's browser: start, navigate and close, and the page
// family (click, fill, type, press-key, screenshot, eval, content, cookies). Each
// page skill takes the browser from the pool under its usage lock for the calling
// agent, runs one operation, gives the lock back in every outcome and answers the
// operation's result unchanged. The bodies catch nothing of their own: an error leaves
// after the release and reaches the host.

#include <exception>
#include <functional>

#include "veilor/pool/pool.hpp"
#include "veilor/pool/skills.hpp"

namespace corvane::veilor::pool {
namespace {

// One page operation on the lent browser: answers the awaitable of the operation.
using Operation = std::function<py::object(const py::object& browser)>;

bridge::Coro lend(py::object profile, py::object agent, Operation operation) {
  Taken taken = unpack(co_await take_browser(profile, agent));
  if (truthy(taken.error)) co_return result_error(taken.error);
  py::object result;
  std::exception_ptr failure;
  try {
    result = co_await operation(taken.browser);
  } catch (...) {
    failure = std::current_exception();
  }
  co_await give_back(taken.browser, agent);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

py::object profile_of(const py::dict& kwargs) { return keyword(kwargs, "profile", lit("default")); }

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

// --- start ---

py::object start_agent_path(const py::object& self, const py::dict& kwargs) {
  py::object given = agent_path_of(kwargs);
  if (PyUnicode_GetLength(given.ptr()) > 0) return given;
  return py::getattr(self, "_current_agent_path", py::str(""));
}

bridge::Coro start_body(py::object self, py::dict kwargs) {
  py::object profile = profile_of(kwargs);
  py::object headless = keyword(kwargs, "headless", py::bool_(false));
  py::object use_system_profile = keyword(kwargs, "use_system_profile", py::bool_(false));
  py::object agent = start_agent_path(self, kwargs);

  Taken taken = unpack(co_await take_browser(profile, agent, headless));
  if (truthy(taken.error)) co_return result_error(taken.error);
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
      result = result_message_data(
          join({lit("Anti-detection browser already running (Profile: "), profile, lit(")")}), data);
    } else {
      result = co_await call_method(working, "start");
    }
  } catch (...) {
    failure = std::current_exception();
  }
  co_await give_back(taken.browser, agent);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// --- navigate ---

bridge::Coro navigate_body(py::object url, py::object profile, py::object agent) {
  Taken taken = unpack(co_await take_browser(profile, agent));
  if (truthy(taken.error)) co_return result_error(taken.error);
  py::object result;
  std::exception_ptr failure;
  try {
    bool started = truthy(taken.browser.attr("_started"));
    if (!started) {
      result = co_await call_method(taken.browser, "start");
      started = truthy(result.attr("success"));
    }
    if (started) result = co_await call_method(taken.browser, "navigate", url);
  } catch (...) {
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
        if ((key.equal(profile) || key.equal(system_key)) &&
            truthy(browsers[key].attr("_vnc_used"))) {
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
  co_return result_message(
      true, lit(vnc ? "VNC Mode: Browser session released，Firefox Keep running (VNC remote desktop needs it)"
                    : "BrowserClosed"));
}

}  // namespace

bridge::Coro start_execute(py::object self, py::dict kwargs) {
  return start_body(std::move(self), std::move(kwargs));
}

bridge::Coro navigate_execute(py::object self, py::dict kwargs) {
  py::object url = required(kwargs, "StealthBrowserNavigateSkill", "url");
  return navigate_body(url, profile_of(kwargs), agent_path_of(kwargs));
}

bridge::Coro close_execute(py::object self, py::dict kwargs) {
  return close_body(keyword(kwargs, "profile", lit("")));
}

bridge::Coro click_execute(py::object self, py::dict kwargs) {
  py::object selector = required(kwargs, "StealthBrowserClickSkill", "selector");
  return lend(profile_of(kwargs), agent_path_of(kwargs),
              [selector](const py::object& browser) { return call_method(browser, "click", selector); });
}

bridge::Coro fill_execute(py::object self, py::dict kwargs) {
  py::object selector = required(kwargs, "StealthBrowserFillSkill", "selector");
  py::object value = required(kwargs, "StealthBrowserFillSkill", "value");
  py::object clear = keyword(kwargs, "clear", py::bool_(true));
  return lend(profile_of(kwargs), agent_path_of(kwargs),
              [selector, value, clear](const py::object& browser) {
                return browser.attr("fill")(selector, value, py::arg("clear") = clear);
              });
}

bridge::Coro type_execute(py::object self, py::dict kwargs) {
  py::object text = required(kwargs, "StealthBrowserTypeSkill", "text");
  py::object selector = keyword(kwargs, "selector", lit(""));
  py::object clear = keyword(kwargs, "clear", py::bool_(true));
  py::object delay_ms = keyword(kwargs, "delay_ms", py::int_(0));
  return lend(profile_of(kwargs), agent_path_of(kwargs),
              [text, selector, clear, delay_ms](const py::object& browser) {
                static const bridge::Keywords keywords{"selector", "text", "clear", "delay_ms"};
                return keywords.call(browser.attr("type_text"), selector, text, clear, delay_ms);
              });
}

bridge::Coro press_key_execute(py::object self, py::dict kwargs) {
  py::object key = required(kwargs, "StealthBrowserPressKeySkill", "key");
  py::object selector = keyword(kwargs, "selector", lit(""));
  return lend(profile_of(kwargs), agent_path_of(kwargs), [key, selector](const py::object& browser) {
    static const bridge::Keywords keywords{"key", "selector"};
    return keywords.call(browser.attr("press_key"), key, selector);
  });
}

bridge::Coro screenshot_execute(py::object self, py::dict kwargs) {
  py::object save_path = keyword(kwargs, "save_path", lit(""));
  return lend(profile_of(kwargs), agent_path_of(kwargs), [save_path](const py::object& browser) {
    static const bridge::Keywords keywords{"save_path"};
    return keywords.call(browser.attr("screenshot"), save_path);
  });
}

bridge::Coro eval_execute(py::object self, py::dict kwargs) {
  py::object script = required(kwargs, "StealthBrowserEvalSkill", "script");
  return lend(profile_of(kwargs), agent_path_of(kwargs),
              [script](const py::object& browser) { return call_method(browser, "evaluate", script); });
}

bridge::Coro content_execute(py::object self, py::dict kwargs) {
  return lend(profile_of(kwargs), agent_path_of(kwargs),
              [](const py::object& browser) { return call_method(browser, "get_content"); });
}

bridge::Coro cookies_execute(py::object self, py::dict kwargs) {
  py::object action = required(kwargs, "StealthBrowserCookieSkill", "action");
  return lend(profile_of(kwargs), agent_path_of(kwargs), [action](const py::object& browser) {
    static const char* const actions[][2] = {{"save", "save_cookies"},
                                             {"load", "load_cookies"},
                                             {"get", "get_cookies"},
                                             {"clear", "clear_cookies"}};
    for (const auto& [word, method] : actions) {
      if (action.equal(py::str(word))) return call_method(browser, method);
    }
    return immediate(result_error(join({lit("Unknown action: "), action})))
        .into_python("StealthBrowserCookieSkill.execute");
  });
}

}  // namespace corvane::veilor::pool
