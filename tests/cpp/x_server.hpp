#pragma once
// A private X server for a test: Xvfb on a display it picks itself (-displayfd), and
// optionally openbox on it. Ended (with everything it started) when the object goes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace corvane::testing_support {

class XServer {
 public:
  // nullptr when Xvfb is missing or does not come up.
  static std::unique_ptr<XServer> start(const std::string& screen = "1280x800x24", bool window_manager = true) {
    int fds[2];
    if (::pipe(fds) != 0) return nullptr;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::unique_ptr<XServer> server(new XServer);
    const std::string fd_text = std::to_string(fds[1]);
    // -noreset: a server that resets when its last client leaves turns away the one
    // connecting meanwhile (the window manager, or a test's next connection).
    server->xvfb_ = spawn({"Xvfb", "-displayfd", fd_text, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {});
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server->xvfb_ > 0 && std::chrono::steady_clock::now() < deadline) {
      if (::poll(&p, 1, 200) <= 0) continue;
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    ::close(fds[0]);
    if (number.empty()) return nullptr;
    server->display = ":" + number;
    if (window_manager) {
      server->wm_ = spawn({"openbox"}, {"DISPLAY=" + server->display});
      if (server->wm_ <= 0) return nullptr;
    }
    return server;
  }

  ~XServer() {
    for (pid_t pid : {wm_, xvfb_}) {
      if (pid <= 0) continue;
      ::kill(-pid, SIGTERM);
      int status;
      for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }

  // Ends the server at once (for the lost-connection tests).
  void kill_server() {
    if (xvfb_ <= 0) return;
    ::kill(-xvfb_, SIGKILL);
    int status;
    ::waitpid(xvfb_, &status, 0);
    xvfb_ = -1;
  }

  std::string display;

 private:
  XServer() = default;

  static pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
    for (const auto& e : extra_env) env_strings.push_back(e);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
  }

  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
};

}  // namespace corvane::testing_support
