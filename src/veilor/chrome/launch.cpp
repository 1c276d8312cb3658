#include "veilor/chrome/launch.hpp"

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "common/process.hpp"
#include "veilor/chrome/processes.hpp"
#include "veilor/files/private.hpp"

namespace corvane::veilor::chrome {

namespace fs = std::filesystem;

std::vector<std::string> launch_arguments(const LaunchOptions& o) {
  std::vector<std::string> a = {
      o.browser_path,
      "--remote-debugging-port=" + std::to_string(o.port),
      "--remote-debugging-address=127.0.0.1",
      "--user-data-dir=" + o.user_data_dir,
      "--no-first-run",
      "--no-default-browser-check",
      // A closed network must not stall start-up.
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // Keeps navigator.webdriver false without touching it from script.
      "--disable-blink-features=AutomationControlled",
      "--password-store=basic",
      "--lang=" + o.lang,
      "--window-size=" + std::to_string(kWindowWidth) + "," + std::to_string(kWindowHeight),
      // WebGL on machines without a GPU (a virtual display) as on those with one.
      "--enable-unsafe-swiftshader",
  };
  if (o.headless) {
    a.push_back("--headless=new");
    // Headless has no screen of its own and would report 800x600.
    a.push_back("--screen-info={" + std::to_string(kWindowWidth) + "x" + std::to_string(kWindowHeight + 40) +
                " workAreaBottom=40}");
  }
  if (o.no_sandbox) a.push_back("--no-sandbox");
  if (o.container) a.push_back("--disable-dev-shm-usage");
  a.push_back("about:blank");
  return a;
}

Launched launch(const LaunchOptions& o) {
  if (o.browser_path.empty()) throw std::runtime_error("no Chrome/Chromium executable found");
  std::error_code ec;
  // The profile holds cookies and logins: no other user may read it.
  files::make_private_dir(o.user_data_dir);
  // A file left by an earlier run would name a port that is gone.
  fs::remove(fs::path(o.user_data_dir) / "DevToolsActivePort", ec);

  process::Options p;
  p.argv = launch_arguments(o);
  p.new_session = true;  // outlives a host that is interrupted; ended by quit()
  for (const auto& kv : o.extra_env) {
    const std::size_t eq = kv.find('=');
    if (eq != std::string::npos) p.env_set[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  process::Started started = process::start(p);
  if (!started.child) throw std::runtime_error("cannot start " + o.browser_path + ": " + started.error);

  const auto deadline = std::chrono::steady_clock::now() + o.timeout;
  Launched out;
  out.child = std::move(started.child);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string path;
    const std::uint16_t port = read_devtools_active_port(o.user_data_dir, &path);
    // Both lines, the path whole: a file read while Chrome writes it names a wrong port.
    if (port != 0 && !path.empty() && (o.port == 0 || port == o.port)) {
      out.port = port;
      out.ws_path = path;
      return out;
    }
    if (auto status = out.child.poll()) {
      throw std::runtime_error("Chrome exited during start-up (status " + std::to_string(*status) +
                               "); another Chrome may hold the profile " + o.user_data_dir);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  out.child.kill_and_wait(std::chrono::seconds(1));
  throw std::runtime_error("Chrome gave no DevTools port within " + std::to_string(o.timeout.count() / 1000) + " s");
}

}  // namespace corvane::veilor::chrome
