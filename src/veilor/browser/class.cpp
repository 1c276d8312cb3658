#include "veilor/browser/class.hpp"

#include <iterator>
#include <set>
#include <string>

#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "veilor/browser/methods.hpp"
#include "veilor/firefox/methods.hpp"

namespace corvane::veilor {

namespace {

using bridge::Call;

// The class's operations in the order it defines them.
const char* const kOrder[] = {
    "is_busy", "get_lock_info", "acquire", "release", "_get_user_data_dir",
    "_get_system_chrome_user_data_dir", "_is_port_in_use", "_is_system_chrome_running", "start",
    "_start_firefox_in_vnc", "close", "navigate", "_find_element", "click", "fill", "type_text",
    "press_key", "screenshot", "evaluate", "get_content", "get_html", "wait_for", "get_cookies",
    "save_cookies", "load_cookies", "clear_cookies", "wait_for_manual", "_ensure_page",
    "_firefox_navigate", "_firefox_click", "_firefox_fill", "_firefox_press_key",
    "_firefox_screenshot", "_firefox_read_sessionstore", "_firefox_get_content",
    "_firefox_get_cookies", "_firefox_clear_cookies", "_log_chrome_cmdline", "_verify_profile",
    "_find_existing_chrome_debug_port", "_try_connect_existing_browser",
    "_kill_stale_chrome_by_profile", "_is_snap_wrapper", "_detect_browser"};

py::object init_method() {
  using bridge::Param;
  return bridge::make_method({
      "__init__", "StealthBrowser.__init__",
      {{Param::with_default("profile_name", py::str("default")), Param::with_default("headless", py::bool_(false)),
        Param::with_default("user_data_dir", py::none()),
        Param::with_default("use_system_profile", py::bool_(false))}},
      [](Call& call) -> py::object {
        py::object self = call.self;
        self.attr("profile_name") = call.arg(0);
        self.attr("_headless") = call.arg(1);
        self.attr("_custom_user_data_dir") = call.arg(2);
        self.attr("_use_system_profile") = call.arg(3);
        self.attr("_page") = py::none();
        self.attr("_browser") = py::none();
        self.attr("_started") = py::bool_(false);
        self.attr("_user_data_dir") = py::str("");
        self.attr("_debug_port") = py::int_(0);
        self.attr("_xvfb_started_by_us") = py::bool_(false);
        self.attr("_vnc_used") = py::bool_(false);
        self.attr("_firefox_mode") = py::bool_(false);
        self.attr("_firefox_process") = py::none();
        self.attr("_firefox_profile_dir") = py::str("");
        self.attr("_usage_lock") = bridge::py_cache().asyncio.attr("Lock")();
        self.attr("_current_user") = py::none();
        self.attr("_acquired_at") = py::float_(0.0);
        return py::none();
      }});
}

}  // namespace

py::object define_stealth_browser(py::module_& module) {
  browser::MethodTable table;
  browser::add_lock_methods(table);
  browser::add_chrome_helpers(table);
  browser::add_session_methods(table);
  browser::add_input_methods(table);
  browser::add_page_methods(table);
  browser::add_cookie_methods(table);
  // The Firefox mode's methods come from their own files.
  for (auto& [name, method] : firefox::methods()) table[name] = method;

  py::dict ns;
  ns["__module__"] = py::str(module.attr("__name__"));
  ns["__qualname__"] = "StealthBrowser";
  ns["__doc__"] = "One anti-detection Chromium browser per profile, driven over its debugging port.";
  ns["__init__"] = init_method();
  std::set<std::string> ordered(std::begin(kOrder), std::end(kOrder));
  for (const char* name : kOrder) {
    auto it = table.find(name);
    if (it != table.end()) ns[py::str(name)] = it->second;
    // Helpers of the Firefox mode beyond the listed ones close its block.
    if (std::string(name) == "_firefox_clear_cookies") {
      for (const auto& [extra, method] : table) {
        if (ordered.count(extra) == 0) ns[py::str(extra)] = method;
      }
    }
  }

  py::object cls = bridge::py_cache().type("StealthBrowser", py::make_tuple(), ns);
  module.attr("StealthBrowser") = cls;
  return cls;
}

}  // namespace corvane::veilor
