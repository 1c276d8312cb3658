#pragma once
// The one way every area runs a child program: an argv (never a shell line), its own
// process group so that a time-out can end the whole tree, and captured output.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/fd.hpp"

namespace corvane::process {

struct Options {
  std::vector<std::string> argv;                          // argv[0] is looked up on PATH
  std::optional<std::map<std::string, std::string>> env;  // whole environment; unset: ours
  std::map<std::string, std::string> env_set;             // applied on top of the environment
  std::vector<std::string> env_unset;
  std::string cwd;                // empty: ours
  bool new_session = false;       // setsid(); implies its own group
  bool new_process_group = true;  // so a time-out can kill the tree
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> input;    // written to stdin, then closed
  std::size_t max_output = 64u << 20;  // per stream; the rest is dropped
  // start() only, Linux: the child gets SIGTERM when this process ends, however it
  // ends (a kill, a crash), so a server of ours cannot outlive us.
  bool end_with_us = false;
};

struct Result {
  bool started = false;    // false: the program could not be run (see error)
  std::string error;       // why it could not be started
  int exit_code = -1;      // valid when exited
  int signal = 0;          // the signal that ended it, or 0
  bool timed_out = false;  // killed (with its group) at the time-out
  bool output_truncated = false;
  std::string out;  // stdout bytes
  std::string err;  // stderr bytes

  bool ok() const { return started && !timed_out && signal == 0 && exit_code == 0; }
};

// Runs the program to its end (or its time-out). Blocks; thread-safe.
Result run(const Options& options);

// A child program we started and own. Its exit is always collected, so it never stays
// a zombie: a handle dropped while the child still runs hands it to a thread that reaps
// it when it ends. Exit values are the exit code, or minus the signal that ended it.
class Child {
 public:
  Child() = default;
  Child(int pid, int pidfd);  // takes ownership of both
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  explicit operator bool() const { return pid_ > 0; }
  int pid() const { return pid_; }

  // The exit value once it has ended (reaping it), nullopt while it runs. Never blocks.
  std::optional<int> poll();
  // Waits at most `limit` for the end.
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  // Sends `sig` to the child; false once it has ended.
  bool signal(int sig);
  // Sends `sig` to the process group the child leads (its helpers too).
  bool signal_group(int sig);
  // SIGKILL to the group and the child, then waits at most `limit`.
  std::optional<int> kill_and_wait(std::chrono::milliseconds limit);

 private:
  void abandon();
  int pid_ = -1;
  Fd pidfd_;  // readable once the child has ended, where the kernel has pidfds
  std::optional<int> status_;
};

struct Started {
  Child child;        // empty when it could not be started
  std::string error;  // why not
};

// Starts the program with stdin, stdout and stderr on /dev/null, in its own process
// group (or session), without waiting for it (a browser that outlives the call).
// `timeout`, `input` and `max_output` do not apply.
Started start(const Options& options);

// Full path of `program` on PATH (or as given when it holds a '/'), if executable.
std::optional<std::string> which(const std::string& program);

}  // namespace corvane::process
