#pragma once
// One thread running one Asio io_context, held by whoever owns the network objects
// that live on it (a chat adapter, a skill module). Every client, socket and server
// keeps its thread alive through a shared_ptr; the thread ends when the last of
// them lets go. Never let the last reference go on the thread itself.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace corvane::net {

namespace asio = boost::asio;

class IoThread {
 public:
  static std::shared_ptr<IoThread> start(std::string name);
  ~IoThread();
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  asio::io_context& context() { return *context_; }
  bool on_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  // After each burst of work the thread keeps polling for this long before it sleeps:
  // an answer that follows a request closely is taken without the cost of waking a
  // sleeping thread (tens of microseconds), which would otherwise double the time of
  // every exchange with a quick peer.
  static constexpr std::chrono::microseconds kSpin{200};

  explicit IoThread(std::string name);
  void serve();
  std::unique_ptr<asio::io_context> context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::string name_;
  std::thread thread_;
};

using IoThreadPtr = std::shared_ptr<IoThread>;

}  // namespace corvane::net
