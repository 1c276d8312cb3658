// The Chrome helpers of StealthBrowser: where its profile lives, which Chrome serves
// it, which executable to launch, and diagnostics about the running browser.
#include <chrono>
#include <filesystem>
#include <thread>

#include "bridge/numbers.hpp"
#include "bridge/convert.hpp"
#include "common/join.hpp"
#include "common/process.hpp"
#include "veilor/python/browser/methods.hpp"
#include "veilor/python/browser/arguments.hpp"
#include "veilor/chrome/probe.hpp"
#include "veilor/chrome/processes.hpp"
#include "veilor/files/private.hpp"

namespace corvane::veilor::browser {

namespace {

namespace fs = std::filesystem;

py::object optional_text(const std::optional<std::string>& v) {
  return v ? py::object(py::str(*v)) : py::object(py::none());
}

py::object get_user_data_dir(bridge::Call& call) {
  const py::object& self = call.self;
  if (attr_true(self, "_use_system_profile")) {
    if (auto dir = chrome::system_user_data_dir()) return py::str(*dir);
  }
  const std::string custom = attr_text(self, "_custom_user_data_dir");
  if (!custom.empty()) return py::str(custom);
  py::object manager = py::module_::import("core.browser_profile").attr("get_browser_profile_manager")();
  py::object profile = manager.attr("get_profile")(self.attr("profile_name"));
  profile.attr("ensure_dirs")();
  const std::string dir = bridge::py_str(profile.attr("profile_dir"));
  // Cookies and logins live here: the profiles' folder and this one are the owner's alone.
  files::make_private_dir(bridge::py_str(manager.attr("base_dir")));
  files::make_private_dir(dir);
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  return py::str(ec ? dir : real.string());
}

py::object get_system_dir(bridge::Call&) { return optional_text(chrome::system_user_data_dir()); }

// A port number as the socket calls take one: an integer (TypeError for anything
// else); one out of range is no port anybody listens on.
std::optional<std::uint16_t> port_number(py::handle value) {
  const auto port = bridge::index_within(value, 1, 65535);
  if (!port) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

py::object is_port_in_use(bridge::Call& call) {
  const auto port = port_number(call.arg(0));
  const std::string host = text_of(call.arg(1));
  if (!port) return py::bool_(false);
  bool in_use = false;
  {
    bridge::ReleaseGil unlocked;
    in_use = chrome::port_in_use(*port, host);
  }
  return py::bool_(in_use);
}

py::object is_system_chrome_running(bridge::Call&) {
  const auto dir = chrome::system_user_data_dir();
  bool running = false;
  {
    bridge::ReleaseGil unlocked;
    for (const auto& p : chrome::list_processes()) {
      if (!chrome::is_chrome_main(p)) continue;
      const auto flag = chrome::flag_value(p.argv, "--user-data-dir");
      // A Chrome without --user-data-dir runs on the system profile.
      if (!flag || (dir && chrome::same_directory(*flag, *dir))) running = true;
    }
  }
  return py::bool_(running);
}

py::object log_chrome_cmdline(bridge::Call& call) {
  const py::object& self = call.self;
  const std::string dir = attr_text(self, "_user_data_dir");
  const std::string prefix = log_prefix(self);
  std::vector<chrome::ProcessInfo> found;
  if (!dir.empty()) {
    bridge::ReleaseGil unlocked;
    found = chrome::chrome_of_profile(dir);
  }
  if (found.empty()) {
    module_logger().info(prefix + "Chrome command line: no running Chrome on " +
                         (dir.empty() ? std::string("(no profile folder yet)") : dir));
    return py::none();
  }
  for (const auto& p : found) {
    module_logger().info(prefix + "Chrome command line (PID " + std::to_string(p.pid) + "): " + join(p.argv, " "));
  }
  return py::none();
}

py::object verify_profile(bridge::Call& call) {
  const py::object& self = call.self;
  const std::string prefix = log_prefix(self);
  py::handle co = call.arg(0);
  std::string expected = attr_text(self, "_user_data_dir");
  if (PyDict_Check(co.ptr())) {
    PyObject* dir = PyDict_GetItemWithError(co.ptr(), py::str("user_data_dir").ptr());
    if (dir == nullptr && PyErr_Occurred()) throw py::error_already_set();
    if (dir != nullptr) expected = bridge::py_str(dir);
  }
  if (expected.empty()) {
    module_logger().warning(prefix + "Profile check: no user-data folder expected");
    return py::none();
  }
  std::vector<chrome::ProcessInfo> found;
  {
    bridge::ReleaseGil unlocked;
    found = chrome::chrome_of_profile(expected);
  }
  std::error_code ec;
  const bool has_default = fs::is_directory(fs::path(expected) / "Default", ec);
  const bool has_cookies = fs::is_regular_file(fs::path(expected) / "cookies.json", ec);
  module_logger().info(prefix + "Profile folder: " + expected + " (Default: " + (has_default ? "yes" : "no") +
                       ", cookies.json: " + (has_cookies ? "yes" : "no") + ")");
  if (found.empty()) {
    module_logger().warning(prefix + "Profile check: no running Chrome uses " + expected);
  } else {
    module_logger().info(prefix + "Profile check: Chrome PID " + std::to_string(found.front().pid) +
                         " uses the expected profile");
  }
  return py::none();
}

py::object find_existing_port(bridge::Call& call) {
  const std::string dir = bridge::py_str(call.arg(0));
  if (dir.empty()) return py::int_(0);
  std::uint16_t port = 0;
  {
    bridge::ReleaseGil unlocked;
    port = chrome::debug_port_of_profile(dir);
  }
  return py::int_(port);
}

py::object kill_stale(bridge::Call& call) {
  const std::string dir = bridge::py_str(call.arg(0));
  if (dir.empty()) return py::none();
  std::vector<long> ended;
  {
    bridge::ReleaseGil unlocked;
    for (const auto& p : chrome::chrome_of_profile(dir)) {
      if (chrome::end_process(p.pid, false)) ended.push_back(p.pid);
    }
    // Up to 3 s to go by themselves, then forced: the profile's lock must be free.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (long pid : ended) {
      // A zombie counts as gone: a Chrome of ours is reaped by its own handle.
      while (chrome::process_exists(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (chrome::process_exists(pid)) chrome::end_process(pid, true);
    }
  }
  for (long pid : ended) {
    module_logger().info("Ended leftover Chrome (PID " + std::to_string(pid) + ") of " + dir);
  }
  return py::none();
}

py::object snap_wrapper(bridge::Call& call) {
  py::handle path = call.arg(0);
  if (path.is_none()) return py::bool_(false);
  return py::bool_(chrome::is_snap_wrapper(bridge::py_str(path)));
}

py::object detect_browser(bridge::Call& call) {
  const bool skip = bridge::truthy(call.arg(0));
  for (const char* var : {"CHROME_PATH", "BROWSER_PATH"}) {
    const char* v = std::getenv(var);
    if (v && chrome::is_executable_file(v)) return py::str(v);
  }
  for (const auto& c : chrome::browser_candidates(skip)) {
    if (chrome::is_executable_file(c)) return py::str(c);
  }
  for (const char* name : {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"}) {
    if (auto found = process::which(name)) return py::str(*found);
  }
  return py::none();
}

}  // namespace

bridge::Method get_user_data_dir_method() { return method("_get_user_data_dir", {}, get_user_data_dir); }
bridge::Method get_system_chrome_user_data_dir_method() {
  return static_method("_get_system_chrome_user_data_dir", {}, get_system_dir);
}
bridge::Method is_port_in_use_method() {
  return static_method("_is_port_in_use", {{Param::required("port"), with("host", py::str("127.0.0.1"))}},
                       is_port_in_use);
}
bridge::Method is_system_chrome_running_method() {
  return static_method("_is_system_chrome_running", {}, is_system_chrome_running);
}
bridge::Method log_chrome_cmdline_method() { return method("_log_chrome_cmdline", {}, log_chrome_cmdline); }
bridge::Method verify_profile_method() { return method("_verify_profile", Signature::of({"co"}), verify_profile); }
bridge::Method find_existing_chrome_debug_port_method() {
  return method("_find_existing_chrome_debug_port", Signature::of({"user_data_dir"}), find_existing_port);
}
bridge::Method kill_stale_chrome_by_profile_method() {
  return static_method("_kill_stale_chrome_by_profile", Signature::of({"user_data_dir"}), kill_stale);
}
bridge::Method is_snap_wrapper_method() {
  return static_method("_is_snap_wrapper", Signature::of({"path"}), snap_wrapper);
}
bridge::Method detect_browser_method() {
  return static_method("_detect_browser", {{with("skip_puppeteer", py::bool_(false))}}, detect_browser);
}

}  // namespace corvane::veilor::browser
