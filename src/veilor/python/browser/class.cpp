#include "veilor/python/browser/class.hpp"

#include "bridge/cache.hpp"
#include "bridge/hostclass.hpp"
#include "veilor/python/browser/methods.hpp"
#include "veilor/python/firefox/methods.hpp"

namespace corvane::veilor {

namespace {

using bridge::Call;

using Factory = bridge::Method (*)();

// The class's operations in the order it defines them; each is built next to its body.
const Factory kMethods[] = {browser::is_busy_method,
                            browser::get_lock_info_method,
                            browser::acquire_method,
                            browser::release_method,
                            browser::get_user_data_dir_method,
                            browser::get_system_chrome_user_data_dir_method,
                            browser::is_port_in_use_method,
                            browser::is_system_chrome_running_method,
                            browser::start_method,
                            firefox::start_in_vnc_method,
                            browser::close_method,
                            browser::navigate_method,
                            browser::find_element_method,
                            browser::click_method,
                            browser::fill_method,
                            browser::type_text_method,
                            browser::press_key_method,
                            browser::screenshot_method,
                            browser::evaluate_method,
                            browser::get_content_method,
                            browser::get_html_method,
                            browser::wait_for_method,
                            browser::get_cookies_method,
                            browser::save_cookies_method,
                            browser::load_cookies_method,
                            browser::clear_cookies_method,
                            browser::wait_for_manual_method,
                            browser::ensure_page_method,
                            firefox::navigate_method,
                            firefox::click_method,
                            firefox::fill_method,
                            firefox::press_key_method,
                            firefox::screenshot_method,
                            firefox::read_sessionstore_method,
                            firefox::get_content_method,
                            firefox::get_cookies_method,
                            firefox::clear_cookies_method,
                            firefox::is_alive_method,
                            browser::log_chrome_cmdline_method,
                            browser::verify_profile_method,
                            browser::find_existing_chrome_debug_port_method,
                            browser::try_connect_existing_browser_method,
                            browser::kill_stale_chrome_by_profile_method,
                            browser::is_snap_wrapper_method,
                            browser::detect_browser_method};

bridge::Method init_method() {
  using bridge::Param;
  return bridge::plain_method(
      "__init__",
      {{Param::with_default("profile_name", py::str("default")), Param::with_default("headless", py::bool_(false)),
        Param::with_default("user_data_dir", py::none()), Param::with_default("use_system_profile", py::bool_(false))}},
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
      });
}

}  // namespace

py::object define_stealth_browser(py::module_& module) {
  bridge::ClassSpec spec;
  spec.name = "StealthBrowser";
  spec.doc = "One anti-detection Chromium browser per profile, driven over its debugging port.";
  spec.methods.push_back(init_method());
  for (Factory make : kMethods) spec.methods.push_back(make());
  return bridge::define_class(module, spec);
}

}  // namespace corvane::veilor
