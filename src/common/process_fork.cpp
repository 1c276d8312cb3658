#include "common/process_fork.hpp"

#ifdef __linux__

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace corvane::process {
namespace {

// PR_SET_PDEATHSIG fires when the thread that forked the child ends, not the process:
// a child started from a short-lived thread (a worker, an I/O thread) would be ended
// with that thread. So such children are forked by one thread that lives as long as
// the process, with every signal blocked so that it only ever runs its jobs.
class Forker {
 public:
  // Never destroyed: its thread ends with the process. A child of fork() has no
  // thread of its parent's, so it makes its own forker (the parent's is left as it is).
  static Forker& get() {
    static std::mutex made;
    static Forker* forker = nullptr;
    std::lock_guard lock(made);
    if (forker == nullptr || forker->owner_ != ::getpid()) forker = new Forker();
    return *forker;
  }

  void run(std::function<void()> job) {
    std::packaged_task<void()> task(std::move(job));
    std::future<void> done = task.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(task));
    }
    wake_.notify_one();
    done.get();
  }

 private:
  Forker() {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);  // the new thread inherits the mask
    std::thread([this] { loop(); }).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  [[noreturn]] void loop() {
    for (;;) {
      std::packaged_task<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        task = std::move(jobs_.front());
        jobs_.pop_front();
      }
      task();
    }
  }

  const pid_t owner_ = ::getpid();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<void()>> jobs_;
};

// fork and exec with the standard streams on /dev/null, the child asking to be sent
// SIGTERM when we end. Between fork and exec the child calls only async-signal-safe
// functions: everything it needs is prepared before. Empty on success, else why not.
std::string fork_ending_with_us(const Options& o, const std::string& program, char* const* argv, char* const* envp,
                                pid_t& pid) {
  Fd failure_r, failure_w;  // exec's errno, or nothing when exec succeeded
  if (!make_pipe(failure_r, failure_w)) return std::string("pipe: ") + std::strerror(errno);
  const pid_t parent = ::getpid();
  const char* cwd = o.cwd.empty() ? nullptr : o.cwd.c_str();
  pid = ::fork();
  if (pid < 0) return std::string("fork: ") + std::strerror(errno);
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);  // we ended before the request was made
    if (o.new_session) {
      ::setsid();
    } else if (o.new_process_group) {
      ::setpgid(0, 0);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    int err = 0;
    if (cwd != nullptr && ::chdir(cwd) != 0) {
      err = errno;
    } else {
      ::execve(program.c_str(), argv, envp);
      err = errno;
    }
    [[maybe_unused]] const ssize_t put = ::write(failure_w.get(), &err, sizeof err);
    ::_exit(127);
  }
  failure_w.reset();
  int err = 0;
  ssize_t got;
  do {
    got = ::read(failure_r.get(), &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof err)) return {};
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
  return std::strerror(err) + std::string(": '") + o.argv[0] + "'";
}

}  // namespace

std::string start_ending_with_us(const Options& o, const std::string& program, char* const* argv, char* const* envp,
                                 pid_t& pid) {
  std::string error;
  Forker::get().run([&] { error = fork_ending_with_us(o, program, argv, envp, pid); });
  return error;
}

}  // namespace corvane::process

#endif
