// The main of every GoogleTest binary: GoogleTest's own, plus a watchdog. A test that
// runs past its time (CORVANE_TEST_TIMEOUT seconds, 120 by default) gets every
// thread's stack printed and the binary ended, so that a hang fails in minutes and
// says where it hangs, instead of waiting for ctest to kill a silent process.

#include <gtest/gtest.h>

#include <dirent.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> dump_busy{false};

// Runs on each thread in turn when it gets the dump signal: its frames to stderr.
void dump_own_stack(int) {
  void* frames[64];
  const int n = backtrace(frames, 64);
  char head[64];
  const int len = std::snprintf(head, sizeof head, "\n--- thread %ld ---\n", static_cast<long>(syscall(SYS_gettid)));
  (void)!write(STDERR_FILENO, head, static_cast<std::size_t>(len));
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
  dump_busy.store(false, std::memory_order_release);
}

// gdb names functions, files and lines; without it each thread prints its raw frames.
bool dump_with_gdb() {
  if (::access("/usr/bin/gdb", X_OK) != 0) return false;
  const std::string pid = std::to_string(::getpid());
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    ::execl("/usr/bin/gdb", "gdb", "-p", pid.c_str(), "-batch", "-nx", "-ex", "set confirm off", "-ex",
            "thread apply all bt", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (child < 0) return false;
  // gdb gets a minute; a gdb that cannot attach leaves the raw dump to do.
  for (int i = 0; i < 600; ++i) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ::usleep(100 * 1000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return false;
}

void dump_every_thread() {
  if (dump_with_gdb()) return;
  struct sigaction sa {};
  sa.sa_handler = dump_own_stack;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGURG, &sa, nullptr);
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return;
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  while (dirent* e = ::readdir(tasks)) {
    const int tid = std::atoi(e->d_name);
    if (tid <= 0 || tid == self) continue;
    dump_busy.store(true, std::memory_order_release);
    if (syscall(SYS_tgkill, ::getpid(), tid, SIGURG) != 0) continue;
    for (int i = 0; i < 200 && dump_busy.load(std::memory_order_acquire); ++i) ::usleep(10 * 1000);
  }
  ::closedir(tasks);
}

// What the watching thread shares with the listener. Made once and never destroyed:
// the thread waits on it until the process ends, and a condition variable destroyed
// under a waiter blocks the exit.
struct WatchState {
  std::chrono::seconds limit;
  std::mutex mutex;
  std::condition_variable changed;
  std::string name;
  Clock::time_point deadline{};
  bool running = false;
};

[[noreturn]] void watch(WatchState& w) {
  std::unique_lock lock(w.mutex);
  for (;;) {
    if (!w.running) {
      w.changed.wait(lock);
      continue;
    }
    const auto deadline = w.deadline;
    if (w.changed.wait_until(lock, deadline, [&] { return !w.running || w.deadline != deadline; })) continue;
    const std::string name = w.name;
    lock.unlock();
    std::fprintf(stderr, "\n*** %s ran past %lld s: every thread's stack follows ***\n", name.c_str(),
                 static_cast<long long>(w.limit.count()));
    std::fflush(stderr);
    dump_every_thread();
    std::fprintf(stderr, "\n*** %s: ended by the watchdog ***\n", name.c_str());
    std::fflush(stderr);
    std::_Exit(124);
  }
}

class Watchdog : public ::testing::EmptyTestEventListener {
 public:
  explicit Watchdog(std::chrono::seconds limit) : state_(new WatchState{limit, {}, {}, {}, {}, false}) {
    void* warm[1];
    backtrace(warm, 1);  // loads the unwinder now, not inside a signal handler
    std::thread([state = state_] { watch(*state); }).detach();
  }

  void OnTestStart(const ::testing::TestInfo& info) override {
    std::lock_guard lock(state_->mutex);
    state_->name = std::string(info.test_suite_name()) + "." + info.name();
    state_->deadline = Clock::now() + state_->limit;
    state_->running = true;
    state_->changed.notify_all();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard lock(state_->mutex);
    state_->running = false;
    state_->changed.notify_all();
  }

 private:
  WatchState* state_;  // never freed, see WatchState
};

std::chrono::seconds limit_from_environment() {
  const char* given = std::getenv("CORVANE_TEST_TIMEOUT");
  const long seconds = given ? std::atol(given) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 120);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the cases (ctest's discovery) runs no test and needs no watchdog.
  if (!::testing::GTEST_FLAG(list_tests)) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(limit_from_environment()));
  }
  return RUN_ALL_TESTS();
}
