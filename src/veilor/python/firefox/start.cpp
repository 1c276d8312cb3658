// `_start_firefox_in_vnc` and the Firefox half of the liveness check.

#include <cstdlib>
#include <filesystem>

#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "common/join.hpp"
#include "common/process.hpp"
#include "veilor/files/private.hpp"
#include "veilor/files/xvfb.hpp"
#include "veilor/python/firefox/binding.hpp"
#include "veilor/firefox/launch.hpp"
#include "veilor/python/firefox/liveness.hpp"
#include "veilor/python/firefox/methods.hpp"
#include "veilor/firefox/os_error.hpp"
#include "veilor/python/firefox/process_handle.hpp"
#include "veilor/python/module_state.hpp"
#include "bridge/text.hpp"

namespace corvane::veilor::firefox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The class's snap test when it has one (a test or the host may replace it), else ours.
bool is_snap_wrapper(const py::object& self, const std::string& path) {
  if (py::hasattr(self, "_is_snap_wrapper")) {
    return bridge::truthy(self.attr("_is_snap_wrapper")(path));
  }
  return looks_like_snap_wrapper(path);
}

std::string settle_profile_dir(const py::object& self) {
  std::string dir = attr_text(self, "_custom_user_data_dir");
  if (dir.empty()) {
    py::object manager = py::module_::import("core.browser_profile").attr("get_browser_profile_manager")();
    py::object profile = manager.attr("get_profile")(self.attr("profile_name"));
    profile.attr("ensure_dirs")();
    dir = bridge::py_str(profile.attr("profile_dir"));
  }
  self.attr("_firefox_profile_dir") = py::str(dir);
  if (!files::make_private_dir(dir)) {
    log_warning("Create Firefox Profile directoryFailed: " + os_error_text(errno, dir));
  }
  return dir;
}

py::object start_body(bridge::Call& call) {
  py::object self = call.self;
  self.attr("_firefox_mode") = py::bool_(true);
  const std::string display = display_value();
  const std::string profile_name = attr_text(self, "profile_name");

  ExecutableSearch search;
  search.is_snap_wrapper = [&](const std::string& path) { return is_snap_wrapper(self, path); };
  search.on_snap_skipped = [](const std::string& name, const std::string& path) {
    log_info("Skip " + name + " (" + path + ") — snap PackageInstaller，proot downUnavailable");
  };
  const auto exe = find_firefox_executable(search);
  if (!exe) {
    return host().fail(
        "Firefox browser not found in VNC mode。pleaseInstall Firefox: apt install firefox "
        "(Debian: apt install firefox-esr; Termux proot: apt install firefox)");
  }
  log_info("[_start_firefox_in_vnc] Using Firefox: " + *exe);

  const std::string profile_dir = settle_profile_dir(self);

  // Only a Firefox running on this profile folder is ours to adopt.
  std::vector<int> running;
  {
    bridge::ReleaseGil unlocked;
    running = find_profile_firefox(profile_dir, 5s);
  }
  if (!running.empty()) {
    log_info("Detected already running Firefox (PID: " + std::to_string(running.front()) + ")，restoreuse");
    self.attr("_started") = py::bool_(true);
    py::dict data;
    data["profile"] = self.attr("profile_name");
    data["mode"] = "firefox_vnc";
    data["reused"] = true;
    return host().result({.success = true,
                          .message = bridge::text("Firefox alreadyin VNC inRun (Profile: " + profile_name + ")"),
                          .data = data});
  }

  try {
    EnvChanges env = firefox_environment(display);
    env.emplace_back("XDG_RUNTIME_DIR", prepare_runtime_dir());
    process::Options o;
    o.argv = {*exe, "--profile", profile_dir, "--width", "960", "--height", "540", "--no-remote"};
    for (const auto& [k, v] : env) o.env_set[k] = v;
    o.new_process_group = true;
    log_info("[_start_firefox_in_vnc] Start: " + join(o.argv, " "));
    process::Started started = process::start(o);
    if (!started.child) throw std::runtime_error(started.error);
    const int pid = started.child.pid();
    py::object handle = make_process_handle(std::move(started.child), o.argv);
    self.attr("_firefox_process") = handle;

    sleep_seconds(3.0);
    py::object status = poll_handle(handle);
    if (status.is_none()) {
      self.attr("_started") = py::bool_(true);
      log_info("Firefox alreadyin VNC inStart (PID=" + std::to_string(pid) + ", profile=" + profile_name + ")");
      py::dict data;
      data["profile"] = self.attr("profile_name");
      data["mode"] = "firefox_vnc";
      data["pid"] = pid;
      return host().result({.success = true,
                            .message = bridge::text("Firefox alreadyin VNC inStart (Profile: " + profile_name + ")"),
                            .data = data});
    }
    self.attr("_firefox_process") = py::none();
    std::string text = "Firefox StartExit immediately after (exit code: " + bridge::py_str(status) + ")";
    // The commonest cause, which Firefox itself only tells its own error stream.
    if (!files::x_socket_exists(display)) {
      text += ": no X display " + display + (std::getenv("DISPLAY") ? "" : " (DISPLAY is not set)");
    }
    log_error(text);
    return host().fail(text);
  } catch (const std::exception&) {
    const std::string text = "Firefox Start failed: " + bridge::current_error().text;
    log_error(text);
    return host().fail(text);
  }
}

py::object alive_body(bridge::Call& call) { return py::bool_(profile_firefox_alive(call.self)); }

}  // namespace

bool profile_firefox_alive(const py::object& self) {
  if (!bridge::truthy(self.attr("_started"))) return false;
  py::object handle = self.attr("_firefox_process");
  if (!handle.is_none() && poll_handle(handle).is_none()) return true;
  const std::string profile_dir = attr_text(self, "_firefox_profile_dir");
  bridge::ReleaseGil unlocked;
  return !find_profile_firefox(profile_dir, 3s).empty();
}

bridge::Method start_in_vnc_method() { return method("_start_firefox_in_vnc", {}, start_body); }
bridge::Method is_alive_method() { return method("_firefox_is_alive", {}, alive_body); }

}  // namespace corvane::veilor::firefox
