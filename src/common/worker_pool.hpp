#pragma once
// A few worker threads for blocking steps whose cost grows with outside input
// (reading and writing documents, encoding images), so that the thread that hands
// them over (the host's asyncio loop above all) goes on at once. The bridge awaits
// them through `bridge::off_loop` (bridge/off_loop.hpp); nothing here knows Python.
//
// Threads start as work arrives, up to the pool's size, and stay for the next job.
// The pool's end (the process exiting, for the shared one) drops the jobs not yet
// started and joins the threads once their current jobs are done; a job must
// therefore be bounded in time, which every job of ours is by the bounds on its input.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {

class WorkerPool {
 public:
  using Job = std::function<void()>;

  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The pool of this module: four threads at most, started on first use, joined
  // when the process exits.
  static WorkerPool& shared();

  // Any thread: runs `job` on a worker, after the jobs submitted before it have
  // started. A job hands its errors on itself: a std::exception that escapes it is
  // dropped. False once the pool is ending: the job is dropped.
  bool submit(Job job);

  std::size_t threads_started() const;

 private:
  void work();

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool ending_ = false;
};

}  // namespace corvane
