// The Chrome helpers of StealthBrowser: where its profile lives, which Chrome serves
// it, which executable to launch, and diagnostics about the running browser.
#include <chrono>
#include <filesystem>
#include <thread>

#include "bridge/convert.hpp"
#include "common/process.hpp"
#include "veilor/browser/methods.hpp"
#include "veilor/browser/util.hpp"
#include "veilor/chrome/probe.hpp"
#include "veilor/chrome/processes.hpp"
#include "veilor/module_state.hpp"

namespace corvane::veilor::browser {

namespace {

namespace fs = std::filesystem;

std::string join_args(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& a : argv) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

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
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  return py::str(ec ? dir : real.string());
}

py::object get_system_dir(bridge::Call&) { return optional_text(chrome::system_user_data_dir()); }

py::object is_port_in_use(bridge::Call& call) {
  Args a(call, "StealthBrowser._is_port_in_use", {"port", "host"});
  const long port = a.need("port").cast<long>();
  const std::string host = a.text("host", "127.0.0.1");
  if (port <= 0 || port > 65535) return py::bool_(false);
  bool in_use = false;
  {
    bridge::ReleaseGil unlocked;
    in_use = chrome::port_in_use(static_cast<std::uint16_t>(port), host);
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
    module_logger().info(prefix + "Chrome command line (PID " + std::to_string(p.pid) + "): " +
                         join_args(p.argv));
  }
  return py::none();
}

py::object verify_profile(bridge::Call& call) {
  const py::object& self = call.self;
  const std::string prefix = log_prefix(self);
  py::object co = call.kwargs.contains("co") ? py::object(call.kwargs["co"]) : py::none();
  std::string expected = attr_text(self, "_user_data_dir");
  if (py::isinstance<py::dict>(co) && co.contains("user_data_dir")) {
    expected = bridge::py_str(co["user_data_dir"]);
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
  module_logger().info(prefix + "Profile folder: " + expected + " (Default: " +
                       (has_default ? "yes" : "no") + ", cookies.json: " + (has_cookies ? "yes" : "no") + ")");
  if (found.empty()) {
    module_logger().warning(prefix + "Profile check: no running Chrome uses " + expected);
  } else {
    module_logger().info(prefix + "Profile check: Chrome PID " + std::to_string(found.front().pid) +
                         " uses the expected profile");
  }
  return py::none();
}

py::object find_existing_port(bridge::Call& call) {
  Args a(call, "StealthBrowser._find_existing_chrome_debug_port", {"user_data_dir"});
  const std::string dir = bridge::py_str(a.need("user_data_dir"));
  if (dir.empty()) return py::int_(0);
  std::uint16_t port = 0;
  {
    bridge::ReleaseGil unlocked;
    port = chrome::debug_port_of_profile(dir);
  }
  return py::int_(port);
}

py::object kill_stale(bridge::Call& call) {
  Args a(call, "StealthBrowser._kill_stale_chrome_by_profile", {"user_data_dir"});
  const std::string dir = bridge::py_str(a.need("user_data_dir"));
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
      while (chrome::process_exists(pid) && std::chrono::steady_clock::now() < deadline) {
        process::poll_exit(static_cast<int>(pid));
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
  Args a(call, "StealthBrowser._is_snap_wrapper", {"path"});
  py::object path = a.need("path");
  if (path.is_none()) return py::bool_(false);
  return py::bool_(chrome::is_snap_wrapper(bridge::py_str(path)));
}

py::object detect_browser(bridge::Call& call) {
  Args a(call, "StealthBrowser._detect_browser", {"skip_puppeteer"});
  const bool skip = a.flag("skip_puppeteer", false);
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

void add_chrome_helpers(MethodTable& t) {
  t["_get_user_data_dir"] = plain("_get_user_data_dir", {}, get_user_data_dir);
  t["_get_system_chrome_user_data_dir"] = static_fn("_get_system_chrome_user_data_dir", {}, get_system_dir);
  t["_is_port_in_use"] = static_fn("_is_port_in_use", {"port", "host"}, is_port_in_use);
  t["_is_system_chrome_running"] = static_fn("_is_system_chrome_running", {}, is_system_chrome_running);
  t["_log_chrome_cmdline"] = plain("_log_chrome_cmdline", {}, log_chrome_cmdline);
  t["_verify_profile"] = plain("_verify_profile", {"co"}, verify_profile);
  t["_find_existing_chrome_debug_port"] =
      plain("_find_existing_chrome_debug_port", {"user_data_dir"}, find_existing_port);
  t["_kill_stale_chrome_by_profile"] =
      static_fn("_kill_stale_chrome_by_profile", {"user_data_dir"}, kill_stale);
  t["_is_snap_wrapper"] = static_fn("_is_snap_wrapper", {"path"}, snap_wrapper);
  t["_detect_browser"] = static_fn("_detect_browser", {"skip_puppeteer"}, detect_browser);
}

}  // namespace corvane::veilor::browser
