#include "common/process.hpp"

#include "common/fd.hpp"
#include "common/process_fork.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <utility>
#include <thread>

extern char** environ;

namespace corvane::process {

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

namespace {

using Clock = std::chrono::steady_clock;

// write() to a pipe whose reader has gone raises SIGPIPE, which ends a process that
// has not ignored it (the interpreter does, a test binary or another host may not).
// The signal is blocked on this thread around the write and a pending one consumed,
// so the write just fails with EPIPE.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  const ssize_t put = ::write(fd, data, size);
  const int saved = errno;
  if (put < 0 && saved == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return put;
}

std::vector<std::string> build_environment(const Options& o) {
  std::map<std::string, std::string> vars;
  if (o.env) {
    vars = *o.env;
  } else {
    for (char** e = environ; e && *e; ++e) {
      std::string entry(*e);
      const auto eq = entry.find('=');
      if (eq != std::string::npos) vars.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
  }
  for (const auto& [k, v] : o.env_set) vars[k] = v;
  for (const auto& k : o.env_unset) vars.erase(k);
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

std::string search_path(const std::string& program, const std::string& path_var) {
  std::size_t start = 0;
  while (start <= path_var.size()) {
    std::size_t end = path_var.find(':', start);
    if (end == std::string::npos) end = path_var.size();
    std::string dir = path_var.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

void append_capped(std::string& sink, const char* data, std::size_t n, std::size_t cap, bool& truncated) {
  if (sink.size() >= cap) {
    truncated = truncated || n > 0;
    return;
  }
  const std::size_t room = cap - sink.size();
  if (n > room) {
    truncated = true;
    n = room;
  }
  sink.append(data, n);
}

// Collects the child's exit within `limit`; false when it is still running then.
bool reap_within(pid_t pid, int pidfd, std::chrono::milliseconds limit, int& status) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) return true;
    if (w < 0 && errno != EINTR) {
      status = 0;
      return true;  // not ours to wait for any more
    }
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 10)));
    }
  }
}

// A child that would not end in time is still collected when it does, so it never
// stays a zombie; the waiting thread is its only owner from here on.
void reap_later(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

int exit_value(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
}

constexpr std::chrono::milliseconds kill_wait{5000};

// The child starts with no signal blocked and every handler at its default, in a
// session or process group of its own when asked.
void set_attributes(posix_spawnattr_t& attr, const Options& o) {
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  if (o.new_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (o.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
}

// What both ways of starting a child need: its argument and environment vectors, and
// the program looked up on the PATH the child will have, or why it cannot be started.
struct Prepared {
  explicit Prepared(const Options& o) {
    if (o.argv.empty() || o.argv[0].empty()) {
      error = "empty command";
      return;
    }
    // The system takes C strings: a NUL byte would cut an argument short unseen.
    auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    for (const auto& s : o.argv) {
      if (has_nul(s)) error = "embedded null byte";
    }
    for (const auto& [k, v] : o.env_set) {
      if (has_nul(k) || has_nul(v)) error = "embedded null byte";
    }
    if (!error.empty()) return;
    env_strings = build_environment(o);
    for (const auto& s : env_strings) envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);
    for (const auto& s : o.argv) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    program = o.argv[0];
    if (program.find('/') == std::string::npos) {
      std::string path_var = "/usr/local/bin:/usr/bin:/bin";
      for (const auto& s : env_strings) {
        if (s.rfind("PATH=", 0) == 0) path_var = s.substr(5);
      }
      program = search_path(program, path_var);
      if (program.empty()) error = "No such file or directory: '" + o.argv[0] + "'";
    }
  }
  // Starts the program with the standard streams `streams` sets up, in the working
  // folder and the session or group the options ask for. Empty on success, else why not.
  template <class Streams>
  std::string spawn(const Options& o, pid_t& pid, Streams&& streams) const {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    streams(actions);
    if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, o.cwd.c_str());
    set_attributes(attr, o);
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? std::string() : std::strerror(rc) + std::string(": '") + o.argv[0] + "'";
  }

  std::string error;  // why the child cannot be started; empty when it can
  std::vector<std::string> env_strings;
  std::vector<char*> envp;
  std::vector<char*> argv;
  std::string program;
};

// Serves a started child until it ends: feeds its input, captures its output (and what
// grandchildren still write for a moment after it exits), kills its group at the
// deadline, and reaps it into `result`.
class Pump {
 public:
  Pump(const Options& o, pid_t pid, Fd out_r, Fd err_r, Fd in_w, Result& result)
      : o_(o),
        pid_(pid),
        own_group_(o.new_session || o.new_process_group),
        has_deadline_(o.timeout.has_value()),
        deadline_(Clock::now() + o.timeout.value_or(std::chrono::milliseconds(0))),
        pidfd_(open_pidfd(pid)),
        out_r_(std::move(out_r)),
        err_r_(std::move(err_r)),
        in_w_(std::move(in_w)),
        result_(result) {
    if (in_w_) {
      ::fcntl(in_w_.get(), F_SETFL, O_NONBLOCK);
      if (o.input->empty()) in_w_.reset();
    }
  }

  void run() {
    while ((out_r_ || err_r_ || !exited_) && step()) {
    }
    if (!exited_) reap_late();
    if (result_.timed_out) {
      result_.signal = SIGKILL;
    } else if (WIFEXITED(status_)) {
      result_.exit_code = WEXITSTATUS(status_);
    } else if (WIFSIGNALED(status_)) {
      result_.signal = WTERMSIG(status_);
    }
  }

 private:
  // What one poll() waits on, and where each stream sits in it (-1: not there).
  struct Waits {
    pollfd fds[4];
    int n = 0;
    int out = -1, err = -1, in = -1;

    int add(int fd, short events) {
      fds[n] = {fd, events, 0};
      return n++;
    }
    bool ready(int idx, short events) const { return idx >= 0 && (fds[idx].revents & events) != 0; }
  };

  static constexpr std::chrono::milliseconds drain_grace{200};

  // One round: notes an exit, keeps the deadline, then waits for the streams and
  // serves them. False when the loop is over.
  bool step() {
    if (!exited_) note_exit();
    const auto now = Clock::now();
    if (has_deadline_ && now >= deadline_ && !result_.timed_out) {
      time_out();
      return false;
    }
    if (exited_ && !out_r_ && !err_r_) return false;
    if (exited_ && drain_until_ && now >= *drain_until_) return false;

    Waits w;
    if (out_r_) w.out = w.add(out_r_.get(), POLLIN);
    if (err_r_) w.err = w.add(err_r_.get(), POLLIN);
    if (in_w_) w.in = w.add(in_w_.get(), POLLOUT);
    // The pidfd's readiness only wakes the loop; waitpid in note_exit reaps.
    if (!exited_ && pidfd_) w.add(pidfd_.get(), POLLIN);
    if (::poll(w.fds, static_cast<nfds_t>(w.n), wait_ms(now)) < 0) return errno == EINTR;

    if (w.ready(w.out, POLLIN | POLLHUP | POLLERR)) drain(out_r_, result_.out);
    if (w.ready(w.err, POLLIN | POLLHUP | POLLERR)) drain(err_r_, result_.err);
    if (w.ready(w.in, POLLOUT | POLLERR | POLLHUP)) feed();
    return true;
  }

  void note_exit() {
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
      exited_ = true;
      drain_until_ = Clock::now() + drain_grace;
      in_w_.reset();
    }
  }

  void kill_tree() {
    if (own_group_) ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }

  void time_out() {
    result_.timed_out = true;
    kill_tree();
    if (!exited_) {
      if (!reap_within(pid_, pidfd_.get(), kill_wait, status_)) reap_later(pid_);
      exited_ = true;
    }
  }

  // Without a pidfd the exit is only seen by polling waitpid: wake often.
  int wait_ms(Clock::time_point now) const {
    long long wait = (pidfd_ || exited_) ? 1000 : 20;
    auto until = [&](Clock::time_point end) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
      wait = std::min<long long>(wait, std::max<long long>(left.count() + 1, 0));
    };
    if (has_deadline_) until(deadline_);
    if (drain_until_) until(*drain_until_);
    return static_cast<int>(wait);
  }

  void drain(Fd& fd, std::string& sink) {
    const ssize_t got = ::read(fd.get(), buf_, sizeof buf_);
    if (got > 0) {
      append_capped(sink, buf_, static_cast<std::size_t>(got), o_.max_output, result_.output_truncated);
      if (drain_until_) drain_until_ = Clock::now() + drain_grace;
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      fd.reset();
    }
  }

  void feed() {
    const std::string& data = *o_.input;
    const ssize_t put = write_without_sigpipe(in_w_.get(), data.data() + input_pos_, data.size() - input_pos_);
    if (put > 0) input_pos_ += static_cast<std::size_t>(put);
    if ((put < 0 && errno != EAGAIN && errno != EINTR) || input_pos_ >= data.size()) in_w_.reset();
  }

  // Only a failing poll() ends the loop before the child exits: give it what is left
  // of its time, then end it.
  void reap_late() {
    const auto left = has_deadline_ ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now())
                                    : std::chrono::milliseconds(24 * 3600 * 1000);
    if (!reap_within(pid_, pidfd_.get(), std::max(left, std::chrono::milliseconds(0)), status_)) {
      kill_tree();
      if (!reap_within(pid_, pidfd_.get(), kill_wait, status_)) reap_later(pid_);
      result_.timed_out = true;
    }
  }

  const Options& o_;
  const pid_t pid_;
  const bool own_group_;
  // A plain time point and a flag: GCC cannot see through an optional here and warns.
  const bool has_deadline_;
  const Clock::time_point deadline_;
  Fd pidfd_;
  Fd out_r_, err_r_, in_w_;
  Result& result_;
  std::size_t input_pos_ = 0;
  bool exited_ = false;
  int status_ = 0;
  std::optional<Clock::time_point> drain_until_;  // after exit: grandchildren may hold pipes
  char buf_[65536];
};


}  // namespace

std::optional<std::string> which(const std::string& program) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) {
    if (::access(program.c_str(), X_OK) == 0) return program;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string found = search_path(program, path ? path : "/usr/local/bin:/usr/bin:/bin");
  if (found.empty()) return std::nullopt;
  return found;
}

Result run(const Options& o) {
  Result result;
  const Prepared prepared(o);
  if (!prepared.error.empty()) {
    result.error = prepared.error;
    return result;
  }
  Fd out_r, out_w, err_r, err_w, in_r, in_w;
  if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w) || (o.input && !make_pipe(in_r, in_w))) {
    result.error = std::string("pipe: ") + std::strerror(errno);
    return result;
  }

  pid_t pid = -1;
  result.error = prepared.spawn(o, pid, [&](posix_spawn_file_actions_t& actions) {
    if (o.input) {
      posix_spawn_file_actions_adddup2(&actions, in_r.get(), 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out_w.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_w.get(), 2);
  });
  if (!result.error.empty()) return result;
  result.started = true;
  out_w.reset();
  err_w.reset();
  in_r.reset();

  Pump(o, pid, std::move(out_r), std::move(err_r), std::move(in_w), result).run();
  return result;
}

Child::Child(int pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)), status_(other.status_) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    abandon();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    status_ = other.status_;
  }
  return *this;
}

Child::~Child() { abandon(); }

void Child::abandon() {
  if (pid_ > 0 && !status_ && !poll()) reap_later(pid_);
  pid_ = -1;
  pidfd_.reset();
}

std::optional<int> Child::poll() {
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return std::nullopt;
  status_ = r < 0 ? -1 : exit_value(status);
  pidfd_.reset();
  return status_;
}

std::optional<int> Child::wait_for(std::chrono::milliseconds limit) {
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  if (!reap_within(pid_, pidfd_.get(), limit, status)) return std::nullopt;
  status_ = exit_value(status);
  pidfd_.reset();
  return status_;
}

bool Child::signal(int sig) {
  // Until it is reaped the pid stays ours (a zombie keeps it), so kill() cannot reach
  // another process.
  if (pid_ <= 0 || poll()) return false;
  return ::kill(pid_, sig) == 0;
}

bool Child::signal_group(int sig) {
  if (pid_ <= 0) return false;
  return ::kill(-pid_, sig) == 0;
}

std::optional<int> Child::kill_and_wait(std::chrono::milliseconds limit) {
  signal_group(SIGKILL);
  signal(SIGKILL);
  return wait_for(limit);
}

Started start(const Options& o) {
  Started result;
  const Prepared prepared(o);
  if (!prepared.error.empty()) {
    result.error = prepared.error;
    return result;
  }
  pid_t pid = -1;
#ifdef __linux__
  if (o.end_with_us) {
    result.error = start_ending_with_us(o, prepared.program, prepared.argv.data(), prepared.envp.data(), pid);
    if (!result.error.empty()) return result;
    result.child = Child(pid, open_pidfd(pid));
    return result;
  }
#endif
  result.error = prepared.spawn(o, pid, [](posix_spawn_file_actions_t& actions) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  });
  if (!result.error.empty()) return result;
  result.child = Child(pid, open_pidfd(pid));
  return result;
}

}  // namespace corvane::process
