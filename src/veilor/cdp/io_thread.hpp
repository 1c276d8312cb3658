#pragma once
// The thread a browser connection's socket, timers and page tasks run on. Whoever
// holds the connection keeps the thread; the thread ends with the last holder.

#include <functional>
#include <memory>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace corvane::veilor::cdp {

class IoThread {
 public:
  static std::shared_ptr<IoThread> start();
  ~IoThread();
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  boost::asio::io_context& context() { return *context_; }
  bool on_thread() const { return std::this_thread::get_id() == thread_.get_id(); }
  // Runs `work` on the thread, after what was posted before it.
  void post(std::function<void()> work);

 private:
  IoThread();
  std::shared_ptr<boost::asio::io_context> context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace corvane::veilor::cdp
