#pragma once
// One thread running one Asio io_context, held by whoever owns the network objects
// that live on it (a chat adapter, a skill module). Every client, socket and server
// keeps its thread alive through a shared_ptr; the thread ends when the last of
// them lets go.
//
// The last reference may go on the thread itself (a handler that held the owner's
// last reference, as a posted call holding its connection does): the thread cannot
// join itself, so it is let go, finishes the work still queued (the closes that the
// owners' destructors posted) for at most kDrain, and then ends with its context.

#include <atomic>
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

  asio::io_context& context() { return state_->context; }
  bool on_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // How long a thread let go of by itself keeps running what is still queued.
  static constexpr std::chrono::seconds kDrain{5};

 private:
  // After each burst of work the thread keeps polling for this long before it sleeps:
  // an answer that follows a request closely is taken without the cost of waking a
  // sleeping thread (tens of microseconds), which would otherwise double the time of
  // every exchange with a quick peer.
  static constexpr std::chrono::microseconds kSpin{200};

  // What the thread itself owns, so that it can outlive this handle.
  struct State {
    asio::io_context context{1};
    std::string name;
    // Set once the handle went on the thread itself: from then on the thread ends
    // when its context runs out of work or at this time, whichever comes first.
    std::atomic<bool> orphaned{false};
    std::chrono::steady_clock::time_point drain_until{};
  };

  explicit IoThread(std::string name);
  static void serve(State& state);
  std::shared_ptr<State> state_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

using IoThreadPtr = std::shared_ptr<IoThread>;

}  // namespace corvane::net
