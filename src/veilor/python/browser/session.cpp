// start and close: the start-up decision (reuse, attach, launch, Firefox hand-over)
// and the end of a session.
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sys/statvfs.h>

#include "bridge/numbers.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "veilor/python/browser/methods.hpp"
#include "veilor/python/browser/arguments.hpp"
#include "veilor/chrome/launch.hpp"
#include "veilor/chrome/processes.hpp"
#include "veilor/python/driver.hpp"

namespace corvane::veilor::browser {

namespace {

using Millis = std::chrono::milliseconds;

void adopt(const py::object& self, const driver::Session& session, std::uint16_t port) {
  self.attr("_page") = driver::wrap_page(session.page);
  self.attr("_browser") = driver::wrap_browser(session.browser);
  self.attr("_debug_port") = py::int_(port);
  self.attr("_started") = py::bool_(true);
}

bool under_termux() {
  if (std::getenv("TERMUX_VERSION") != nullptr) return true;
  const char* prefix = std::getenv("PREFIX");
  return prefix != nullptr && std::string(prefix).find("com.termux") != std::string::npos;
}

// Containers give /dev/shm 64 MB, too little for Chrome's shared memory.
bool small_shm() {
  struct statvfs st {};
  if (::statvfs("/dev/shm", &st) != 0) return true;
  return static_cast<double>(st.f_blocks) * st.f_frsize < 512.0 * 1024 * 1024;
}

py::object module_fn(const char* name) { return state().skills.module.attr(name); }

py::object try_connect_existing(bridge::Call& call) {
  const py::object& self = call.self;
  std::string dir = attr_text(self, "_user_data_dir");
  if (dir.empty()) {
    dir = bridge::py_str(self.attr("_get_user_data_dir")());
    self.attr("_user_data_dir") = py::str(dir);
  }
  // Only a Chrome of our own profile is driven: its command line names our folder
  // (and its port is its own), or our folder's DevToolsActivePort names the browser
  // that answers on the port. A stranger on a well-known port never qualifies.
  std::uint16_t port =
      static_cast<std::uint16_t>(bridge::index_of(self.attr("_find_existing_chrome_debug_port")(py::str(dir))));
  std::string file_path;
  const std::uint16_t file_port = chrome::read_devtools_active_port(dir, &file_path);
  std::string expected;
  if (port == 0) {
    if (file_port == 0 || file_path.empty()) return py::bool_(false);
    port = file_port;
    expected = file_path;
  } else if (file_port == port) {
    expected = file_path;
  }
  std::optional<driver::Session> session;
  std::string failure;
  {
    bridge::ReleaseGil unlocked;
    try {
      session = driver::open_session(port, expected, Millis(2000), /*create_page=*/true);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (!session) {
    module_logger().info(log_prefix(self) + "Cannot attach to the Chrome on port " + std::to_string(port) + ": " +
                         failure);
    return py::bool_(false);
  }
  adopt(self, *session, port);
  module_logger().info(log_prefix(self) + "Attached to running Chrome (port " + std::to_string(port) + ")");
  return py::bool_(true);
}

py::object started_data(const py::object& self) {
  py::dict data;
  data["profile"] = self.attr("profile_name");
  data["headless"] = self.attr("_headless");
  return data;
}

py::object hand_to_firefox(const py::object& self) { return self.attr("_start_firefox_in_vnc")(); }

py::object launch_chromium(const py::object& self) {
  const std::string name = attr_text(self, "profile_name");
  const std::string prefix = log_prefix(self);
  const std::string dir = bridge::py_str(self.attr("_get_user_data_dir")());
  self.attr("_user_data_dir") = py::str(dir);

  if (bridge::truthy(self.attr("_try_connect_existing_browser")())) {
    py::dict data;
    data["profile"] = self.attr("profile_name");
    data["headless"] = self.attr("_headless");
    data["reused"] = py::bool_(true);
    data["port"] = self.attr("_debug_port");
    return host().result({.success = true,
                          .message = bridge::text("Anti-detection browser reused (Profile: " + name +
                                                  ", Port: " + bridge::py_str(self.attr("_debug_port")) + ")"),
                          .data = data});
  }
  // The system profile belongs to the person's own Chrome while it runs: it is
  // neither taken over nor ended.
  if (attr_true(self, "_use_system_profile") && bridge::truthy(self.attr("_is_system_chrome_running")())) {
    return host().fail(
        "Failed to start anti-detection browser: the system Chrome is running; "
        "close it first to use its profile");
  }
  self.attr("_kill_stale_chrome_by_profile")(py::str(dir));

  py::object path = self.attr("_detect_browser")();
  if (path.is_none()) {
    return host().fail("Failed to start anti-detection browser: no Chrome or Chromium executable found");
  }
  chrome::LaunchOptions options;
  options.browser_path = bridge::py_str(path);
  options.user_data_dir = dir;
  options.headless = attr_true(self, "_headless");
#ifndef _WIN32
  options.no_sandbox = ::geteuid() == 0;  // Chrome refuses to run as root with its sandbox
  options.container = small_shm();
#endif
  py::dict co;
  co["browser_path"] = py::str(options.browser_path);
  co["user_data_dir"] = py::str(dir);
  co["headless"] = py::bool_(options.headless);
  co["arguments"] = bridge::text_list(chrome::launch_arguments(options));
  module_logger().info(prefix + "Starting Chrome: " + options.browser_path + " (profile folder " + dir + ")");

  std::optional<driver::Session> session;
  chrome::Launched launched;
  int pid = -1;
  bool no_page = false;
  {
    bridge::ReleaseGil unlocked;
    launched = chrome::launch(options);
    pid = launched.child.pid();
    try {
      session = driver::open_session(launched.port, launched.ws_path, Millis(10000), /*create_page=*/false);
      session->browser->own(std::move(launched.child));
    } catch (const std::exception& e) {
      // A browser we cannot drive is not left behind.
      launched.child.kill_and_wait(Millis(2000));
      if (dynamic_cast<const driver::NoPage*>(&e) == nullptr) throw;
      no_page = true;
    }
  }
  if (no_page) {
    return host().fail("Cannot get page tab after launching browser (Chrome may not have started correctly)");
  }
  adopt(self, *session, launched.port);
  module_logger().info(prefix + "Chrome started (PID " + std::to_string(pid) + ", port " +
                       std::to_string(launched.port) + ")");
  self.attr("_log_chrome_cmdline")();
  self.attr("_verify_profile")(co);
  return host().result({.success = true,
                        .message = bridge::text("Anti-detection browser started (Profile: " + name + ")"),
                        .data = started_data(self)});
}

bridge::Coro start(py::object self, py::dict) {
  if (attr_true(self, "_started") && page_alive(self)) {
    py::dict data;
    data["profile"] = self.attr("profile_name");
    data["headless"] = self.attr("_headless");
    data["reused"] = py::bool_(true);
    co_return host().result({.success = true,
                             .message = bridge::text("Anti-detection browser already running (Profile: " +
                                                     attr_text(self, "profile_name") + ")"),
                             .data = data});
  }
  try {
    if (under_termux()) {
      // No Chromium build runs there; Firefox does, on the display.
      self.attr("_headless") = py::bool_(false);
      module_fn("_ensure_display")();
      co_return hand_to_firefox(self);
    }
#if !defined(_WIN32) && !defined(__APPLE__)
    if (!attr_true(self, "_headless") && !bridge::truthy(module_fn("_has_display")())) {
      py::object info = module_fn("_ensure_display")();
      bool vnc = false;
      if (py::isinstance<py::dict>(info)) {
        vnc = info.contains("vnc") && bridge::truthy(info["vnc"]);
        self.attr("_vnc_used") = py::bool_(vnc);
        self.attr("_xvfb_started_by_us") =
            py::bool_(info.contains("xvfb_standalone") && bridge::truthy(info["xvfb_standalone"]));
      }
      // A VNC desktop on a machine without a desktop of its own, or no display at all.
      if (info.is_none() || vnc || !bridge::truthy(module_fn("_has_display")())) {
        co_return hand_to_firefox(self);
      }
    }
#endif
    co_return launch_chromium(self);
  } catch (const std::exception&) {
    co_return host().fail("Failed to start anti-detection browser: " + bridge::current_error().text);
  }
}

bridge::Coro close(py::object self, py::dict) {
  const std::string name = attr_text(self, "profile_name");
  try {
    if (attr_true(self, "_firefox_mode")) {
      py::object child = self.attr("_firefox_process");
      if (!child.is_none() && py::hasattr(child, "terminate")) {
        try {
          child.attr("terminate")();
        } catch (const std::exception&) {
          bridge::current_error();  // a Firefox that has gone is closed all the same
        }
      }
      self.attr("_firefox_process") = py::none();
    }
    py::object driver = self.attr("_browser");
    if (!driver.is_none()) {
      try {
        driver.attr("quit")();
      } catch (const std::exception&) {
        bridge::current_error();  // a browser that is already gone is closed all the same
      }
    }
    self.attr("_page") = py::none();
    self.attr("_browser") = py::none();
    self.attr("_started") = py::bool_(false);
    self.attr("_debug_port") = py::int_(0);
    if (attr_true(self, "_xvfb_started_by_us")) {
      self.attr("_xvfb_started_by_us") = py::bool_(false);
      module_fn("_stop_xvfb")();
    }
    module_logger().info(log_prefix(self) + "Browser closed");
    co_return host().ok("Anti-detection browser closed (Profile: " + name + ")");
  } catch (const std::exception&) {
    co_return host().fail("Failed to close browser: " + bridge::current_error().text);
  }
}

}  // namespace

bridge::Method start_method() { return coroutine("start", {}, start); }
bridge::Method close_method() { return coroutine("close", {}, close); }
bridge::Method try_connect_existing_browser_method() {
  return method("_try_connect_existing_browser", {}, try_connect_existing);
}

}  // namespace corvane::veilor::browser
