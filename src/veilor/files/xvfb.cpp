#include "veilor/files/xvfb.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "common/fd.hpp"

namespace corvane::veilor::files {

namespace {

using Clock = std::chrono::steady_clock;

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool accepts(int number) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  const Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  return ::connect(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
}

// The pid in the lock file of display `number`, as the X server writes it ("%10d\n");
// -1 when there is none to read. The file lies in a folder every user may write to:
// a link or anything but a small regular file is no lock of a server.
long lock_pid(int number) {
  const std::string path = "/tmp/.X" + std::to_string(number) + "-lock";
  const Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  char text[32];
  const ssize_t n = ::read(file.get(), text, sizeof text - 1);
  if (n <= 0) return -1;
  text[n] = '\0';
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  return end != text && pid > 0 ? pid : -1;
}

}  // namespace

bool x_socket_exists(const std::string& display) {
  if (display.size() < 2 || display[0] != ':') return false;
  std::size_t i = 1;
  while (i < display.size() && display[i] >= '0' && display[i] <= '9') ++i;
  if (i == 1 || i - 1 > 9) return false;
  const std::string number = display.substr(1, i - 1);
  if (i < display.size()) {
    if (display[i] != '.' || i + 1 == display.size()) return false;
    for (std::size_t j = i + 1; j < display.size(); ++j) {
      if (display[j] < '0' || display[j] > '9') return false;
    }
  }
  struct stat st {};
  return ::stat(("/tmp/.X11-unix/X" + number).c_str(), &st) == 0;
}

std::string OwnXvfb::start(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  if (child_ && !child_.poll()) return display_;
  const auto xvfb = process::which("Xvfb");
  if (!xvfb) throw std::runtime_error("Xvfb is not installed");
  const auto deadline = Clock::now() + timeout;
  std::string last_failure = "every display from :99 to :199 is taken";
  for (int n = 99; n < 200 && Clock::now() < deadline; ++n) {
    const std::string number = std::to_string(n);
    if (exists("/tmp/.X" + number + "-lock") || exists("/tmp/.X11-unix/X" + number)) continue;
    process::Options o;
    // -noreset: the server would reset each time its last client leaves (the readiness
    // probe below, a closed browser), and turn away a browser connecting meanwhile.
    o.argv = {*xvfb, ":" + number, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"};
    o.new_process_group = true;
    // A host that is killed runs no exit hook: the server still ends with it, and a
    // headed browser on it with the server.
    o.end_with_us = true;
    process::Started started = process::start(o);
    if (!started.child) throw std::runtime_error("cannot start Xvfb: " + started.error);
    process::Child child = std::move(started.child);
    while (Clock::now() < deadline) {
      if (auto status = child.poll()) {
        // Most often another server took the number first: try the next one.
        last_failure = "Xvfb exited (status " + std::to_string(*status) + ")";
        break;
      }
      // Ready when the server on the display is this one: another that took the number
      // first answers there too, while ours is still on its way to failing.
      if (accepts(n) && lock_pid(n) == child.pid()) {
        child_ = std::move(child);
        display_ = ":" + number;
        return display_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!child.poll()) {
      child.kill_and_wait(std::chrono::seconds(2));
      last_failure = "Xvfb gave no display within " + std::to_string(timeout.count() / 1000) + " s";
    }
  }
  throw std::runtime_error("cannot start Xvfb: " + last_failure);
}

std::string OwnXvfb::display() {
  std::lock_guard lock(mutex_);
  return child_ && !child_.poll() ? display_ : std::string();
}

std::string OwnXvfb::started_display() {
  std::lock_guard lock(mutex_);
  return display_;
}

void OwnXvfb::stop() {
  std::lock_guard lock(mutex_);
  if (!child_) return;
  // SIGTERM first: Xvfb then removes its lock file and socket.
  child_.signal(SIGTERM);
  if (!child_.wait_for(std::chrono::seconds(5))) child_.kill_and_wait(std::chrono::seconds(2));
  child_ = process::Child();
  display_.clear();
}

}  // namespace corvane::veilor::files
