#include "common/worker_pool.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane {

WorkerPool::WorkerPool(std::size_t threads) : limit_(std::max<std::size_t>(threads, 1)) {}

WorkerPool::~WorkerPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    jobs_.clear();
    threads = std::move(threads_);
  }
  ready_.notify_all();
  for (auto& thread : threads) thread.join();
}

WorkerPool& WorkerPool::shared() {
  // Made on first use, so that it ends before the libraries its jobs use (made
  // earlier) are torn down at exit.
  static WorkerPool pool(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4));
  return pool;
}

bool WorkerPool::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (ending_) return false;
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size() && threads_.size() < limit_) threads_.emplace_back([this] { work(); });
  }
  ready_.notify_one();
  return true;
}

std::size_t WorkerPool::threads_started() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
    --idle_;
    if (ending_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (const std::exception&) {  // the submitter hands its errors on; the thread goes on
    }
    job = nullptr;  // its captures go here, off the lock
    lock.lock();
  }
}

}  // namespace corvane
