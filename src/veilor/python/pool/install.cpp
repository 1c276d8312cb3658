// The pool's module state and functions, then the skill classes, set on aiskills.veilor
// after its StealthBrowser class.

#include "veilor/python/pool/install.hpp"

#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "veilor/python/pool/pool.hpp"
#include "veilor/python/pool/registry.hpp"
#include "veilor/python/skills/skills.hpp"

namespace corvane::veilor::pool {
namespace {

using bridge::Call;
using bridge::Param;
using bridge::Signature;

void define(py::module_& module, const char* name, Signature signature, std::function<py::object(Call&)> body) {
  module.attr(name) = bridge::make_function({name, name, std::move(signature), std::move(body), std::string()});
}

Param with(const char* name, py::object fallback) { return Param::with_default(name, std::move(fallback)); }

}  // namespace

void install_state(py::module_& module) {
  module.attr("_browsers") = py::dict();
  module.attr("_browser_lock") = bridge::py_cache().threading.attr("Lock")();
  module.attr("_browser_usage_locks") = py::dict();
  module.attr("_browser_usage_mutex") = bridge::py_cache().threading.attr("Lock")();
  module.attr("_browser_last_used") = py::dict();
  module.attr("_BROWSER_IDLE_TIMEOUT") = py::int_(1800);
}

void install_functions(py::module_& module) {
  define(module, "_get_browser_usage_lock", Signature::of({"profile_name"}),
         [](Call& call) { return get_browser_usage_lock(call.args[0]); });
  define(module, "_touch_browser_usage", Signature::of({"cache_key"}), [](Call& call) {
    touch_browser_usage(call.args[0]);
    return py::object(py::none());
  });
  define(module, "cleanup_idle_browsers", {{with("max_idle_seconds", py::int_(0))}},
         [](Call& call) { return cleanup_idle_browsers(call.args[0]); });
  define(
      module, "acquire_browser",
      {{with("profile_name", py::str("default")), with("agent_path", py::str("")), with("timeout", py::float_(120.0))}},
      [](Call& call) {
        return acquire_browser(call.args[0], call.args[1], call.args[2]).into_python("acquire_browser");
      });
  define(module, "release_browser", {{Param::required("browser"), with("agent_path", py::str(""))}},
         [](Call& call) { return release_browser(call.args[0], call.args[1]).into_python("release_browser"); });
  define(module, "_acquire_browser_or_fail",
         {{with("profile_name", py::str("default")), with("agent_path", py::str("")),
           with("timeout", py::float_(120.0)), with("headless", py::bool_(false))}},
         [](Call& call) {
           return acquire_browser_or_fail(call.args[0], call.args[1], call.args[2], call.args[3])
               .into_python("_acquire_browser_or_fail");
         });
  define(module, "get_all_browser_lock_status", {}, [](Call&) { return get_all_browser_lock_status(); });
  define(module, "get_stealth_browser",
         {{with("profile_name", py::str("default")), with("headless", py::bool_(false)),
           with("use_system_profile", py::bool_(false))}},
         [](Call& call) { return get_stealth_browser(call.args[0], call.args[1], call.args[2]); });
  define(module, "close_stealth_browser", {{with("profile_name", py::str(""))}}, [](Call& call) {
    close_stealth_browser(call.args[0]);
    return py::object(py::none());
  });
  define(module, "close_stealth_browser_async", {{with("profile_name", py::str(""))}},
         [](Call& call) { return close_async(call.args[0]).into_python("close_stealth_browser_async"); });
}

void install(py::module_& module) {
  install_state(module);
  install_functions(module);
  skills::install_all(module);
}

}  // namespace corvane::veilor::pool
