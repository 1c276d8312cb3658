// The session skills: "stealth-browser-start", "stealth-browser-navigate" and
// "stealth-browser-close", each declared next to its body.

#include <exception>

#include "bridge/call.hpp"
#include "veilor/python/skills/skills.hpp"

namespace corvane::veilor::skills {

namespace {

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

bridge::Coro start_execute(py::object self, py::dict args) { return start_body(std::move(self), std::move(args)); }

}  // namespace

void install_start(py::module_& module) {
  define(
      module,
      {.class_name = "StealthBrowserStartSkill",
       .doc = "StartAnti-detection browser",
       .name = "stealth-browser-start",
       .description = "StartAnti-detection browser — Use DrissionPage to start Chromium browser with "
                      "anti-detection，suitableMergeRequiresLogin'sWebsiteOperation。everywebsite(s)useuseIndependent "
                      "Profile，LoginStatusauto-maintain。Using site-manage list ViewthehascanuseWebsite。",
       .params =
           {param::text("profile", "Profile Name（Using site-manage list ViewcanuseWebsite）").optional("default"),
            param::boolean("headless", "Whether headless mode（LoginScenarioSuggestion false，Default false）")
                .optional(false),
            param::boolean("use_system_profile",
                           "Using system Chrome profile (preserving all login status and cookies). If system "
                           "Chrome is running, need to close first。")
                .optional(false)},
       .flags = SkillFlags::agent_path,
       .execute = guarded<start_execute>,
       // `dangerous` follows `parameters` in the class body.
       .extra_attributes = {{"dangerous", py::bool_(false)}}});
}

namespace {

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

bridge::Coro navigate_execute(py::object self, py::dict args) {
  Lending l = lending(args);
  return navigate_body(args["url"], std::move(l.profile), std::move(l.agent));
}

}  // namespace

void install_navigate(py::module_& module) {
  define(module, {.class_name = "StealthBrowserNavigateSkill",
                  .doc = "Anti-detection browserNavigation",
                  .name = "stealth-browser-navigate",
                  .description = "Anti-detection browserNavigation — Navigate to specified URL",
                  .params = {param::text("url", "goal URL"), profile_parameter()},
                  .flags = SkillFlags::agent_path,
                  .execute = guarded<navigate_execute>});
}

namespace {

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

bridge::Coro close_execute(py::object self, py::dict args) { return close_body(args["profile"]); }

}  // namespace

void install_close(py::module_& module) {
  define(module, {.class_name = "StealthBrowserCloseSkill",
                  .doc = "CloseAnti-detection browser",
                  .name = "stealth-browser-close",
                  .description = "CloseAnti-detection browser — CloseSpecify Profile 'sBrowserInstance",
                  .params = {param::text("profile", "Profile Name（empty=Closethehas）").optional("")},
                  .execute = guarded<close_execute>});
}

}  // namespace corvane::veilor::skills
