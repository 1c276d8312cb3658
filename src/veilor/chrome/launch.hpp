#pragma once
// Starting Chromium on a profile with its DevTools port on the loopback address, and
// waiting until that port answers.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/process.hpp"

namespace corvane::veilor::chrome {

// The browser window: it fits a 1920x1080 screen with a 40-pixel task bar, as a
// person's maximised window would.
inline constexpr int kWindowWidth = 1920;
inline constexpr int kWindowHeight = 1040;

struct LaunchOptions {
  std::string browser_path;
  std::string user_data_dir;
  std::uint16_t port = 0;  // 0: the browser picks one (read back from DevToolsActivePort)
  bool headless = false;
  bool no_sandbox = false;  // only when running as root
  bool container = false;   // small /dev/shm in containers
  std::string lang = "en-US";
  std::vector<std::string> extra_env;  // "NAME=value" for the child (DISPLAY)
  std::chrono::milliseconds timeout{30000};
};

struct Launched {
  process::Child child;  // the browser, owned until a driver's browser handle takes it
  std::uint16_t port = 0;
  std::string ws_path;  // /devtools/browser/<id>
};

// The command line the browser is started with.
std::vector<std::string> launch_arguments(const LaunchOptions& o);

// Starts the browser and waits for its DevTools endpoint. Throws std::runtime_error
// with the reason (not found, exited early, no port in time).
Launched launch(const LaunchOptions& o);

}  // namespace corvane::veilor::chrome
