// The pool's module state and functions, then the skill classes, set on aiskills.veilor
// after its StealthBrowser class.

#include "veilor/pool/install.hpp"

#include "veilor/pool/pool.hpp"
#include "veilor/pool/registry.hpp"

namespace corvane::veilor::pool {
namespace {

py::object text(const char* s) { return py::str(s); }

void define(py::module_& module, const char* name, std::vector<std::string> positional,
            std::function<py::object(bridge::Call&)> body) {
  module.attr(name) = bridge::make_function({name, name, bridge::Signature::loose(std::move(positional)),
                                             std::move(body), std::string()});
}

}  // namespace

void install_state(py::module_& module) {
  module.attr("_browsers") = py::dict();
  module.attr("_browser_lock") = loaded().threading.attr("Lock")();
  module.attr("_browser_usage_locks") = py::dict();
  module.attr("_browser_usage_mutex") = loaded().threading.attr("Lock")();
  module.attr("_browser_last_used") = py::dict();
  module.attr("_BROWSER_IDLE_TIMEOUT") = py::int_(1800);
}

void install_functions(py::module_& module) {
  define(module, "_get_browser_usage_lock", {"profile_name"}, [](bridge::Call& call) {
    auto a = bind("_get_browser_usage_lock", call, {{"profile_name", {}}});
    return get_browser_usage_lock(a[0]);
  });
  define(module, "_touch_browser_usage", {"cache_key"}, [](bridge::Call& call) {
    auto a = bind("_touch_browser_usage", call, {{"cache_key", {}}});
    touch_browser_usage(a[0]);
    return py::object(py::none());
  });
  define(module, "cleanup_idle_browsers", {"max_idle_seconds"}, [](bridge::Call& call) {
    auto a = bind("cleanup_idle_browsers", call, {{"max_idle_seconds", py::int_(0)}});
    return cleanup_idle_browsers(a[0]);
  });
  define(module, "acquire_browser", {"profile_name", "agent_path", "timeout"},
         [](bridge::Call& call) {
           auto a = bind("acquire_browser", call,
                         {{"profile_name", text("default")},
                          {"agent_path", text("")},
                          {"timeout", py::float_(120.0)}});
           return acquire_browser(a[0], a[1], a[2]).into_python("acquire_browser");
         });
  define(module, "release_browser", {"browser", "agent_path"}, [](bridge::Call& call) {
    auto a = bind("release_browser", call, {{"browser", {}}, {"agent_path", text("")}});
    return release_browser(a[0], a[1]).into_python("release_browser");
  });
  define(module, "_acquire_browser_or_fail", {"profile_name", "agent_path", "timeout", "headless"},
         [](bridge::Call& call) {
           auto a = bind("_acquire_browser_or_fail", call,
                         {{"profile_name", text("default")},
                          {"agent_path", text("")},
                          {"timeout", py::float_(120.0)},
                          {"headless", py::bool_(false)}});
           return acquire_browser_or_fail(a[0], a[1], a[2], a[3])
               .into_python("_acquire_browser_or_fail");
         });
  define(module, "get_all_browser_lock_status", {}, [](bridge::Call& call) {
    bind("get_all_browser_lock_status", call, {});
    return get_all_browser_lock_status();
  });
  define(module, "get_stealth_browser", {"profile_name", "headless", "use_system_profile"},
         [](bridge::Call& call) {
           auto a = bind("get_stealth_browser", call,
                         {{"profile_name", text("default")},
                          {"headless", py::bool_(false)},
                          {"use_system_profile", py::bool_(false)}});
           return get_stealth_browser(a[0], a[1], a[2]);
         });
  define(module, "close_stealth_browser", {"profile_name"}, [](bridge::Call& call) {
    auto a = bind("close_stealth_browser", call, {{"profile_name", text("")}});
    close_stealth_browser(a[0]);
    return py::object(py::none());
  });
  define(module, "close_stealth_browser_async", {"profile_name"}, [](bridge::Call& call) {
    auto a = bind("close_stealth_browser_async", call, {{"profile_name", text("")}});
    return close_async(a[0]).into_python("close_stealth_browser_async");
  });
}

void install(py::module_& module, py::object stealth_browser_class) {
  auto* state = new Loaded{bridge::HostSkillTypes::import(),
                           module,
                           py::reinterpret_borrow<py::dict>(module.attr("__dict__")),
                           py::module_::import("threading"),
                           py::module_::import("asyncio"),
                           py::module_::import("builtins").attr("round"),
                           py::module_::import("time")};
  set_loaded(state);
  install_state(module);
  install_functions(module);
  install_browser_skills(module);
  install_site_skills(module);
}

}  // namespace corvane::veilor::pool
