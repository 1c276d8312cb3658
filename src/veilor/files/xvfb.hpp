#pragma once
// An Xvfb of our own, for a headed browser on a machine without a display and without
// the host's display manager.

#include <chrono>
#include <mutex>
#include <string>

#include "common/process.hpp"

namespace corvane::veilor::files {

class OwnXvfb {
 public:
  // Starts Xvfb on the first free display from :99 on (one whose lock file and socket
  // are absent; another server that takes it first only moves us on) and waits until
  // it accepts connections. Answers ":N", or the running one's. Throws
  // std::runtime_error naming the cause (no Xvfb, every display taken, exited).
  std::string start(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // ":N" while ours runs, else empty.
  std::string display();
  // ":N" of the one started and not yet stopped, also when it has ended by itself.
  std::string started_display();
  // Ends ours, if any; one that has ended by itself is forgotten.
  void stop();

 private:
  std::mutex mutex_;
  process::Child child_;
  std::string display_;
};

// True when "/tmp/.X11-unix/X<n>" of a display ":n" or ":n.s" exists.
bool x_socket_exists(const std::string& display);

}  // namespace corvane::veilor::files
