#include "veilor/cdp/io_thread.hpp"

#include <chrono>
#include <cstdio>
#include <exception>

#include <boost/asio/post.hpp>

#ifdef __linux__
#include <pthread.h>
#endif

namespace corvane::veilor::cdp {

namespace {

// After a burst of work the thread polls this long before it sleeps: the answer to a
// call usually follows within it, and is then taken without waking a sleeping thread.
constexpr std::chrono::microseconds kSpin{200};

void serve(boost::asio::io_context& ctx) {
  using clock = std::chrono::steady_clock;
  auto last_work = clock::now();
  while (!ctx.stopped()) {
    try {
      if (ctx.poll() > 0) {
        last_work = clock::now();
        continue;
      }
      if (clock::now() - last_work < kSpin) continue;
      if (ctx.run_one() > 0) last_work = clock::now();
    } catch (const std::exception& e) {
      // Handlers catch their own errors; one that escapes must not end every
      // connection on this thread.
      std::fprintf(stderr, "veilor I/O thread: handler failed: %s\n", e.what());
    }
  }
}

}  // namespace

IoThread::IoThread()
    : context_(std::make_shared<boost::asio::io_context>(1)), work_(boost::asio::make_work_guard(*context_)) {}

std::shared_ptr<IoThread> IoThread::start() {
  std::shared_ptr<IoThread> io(new IoThread());
  io->thread_ = std::thread([ctx = io->context_] {
#ifdef __linux__
    pthread_setname_np(pthread_self(), "veilor-cdp");
#endif
    serve(*ctx);
  });
  return io;
}

void IoThread::post(std::function<void()> work) { boost::asio::post(*context_, std::move(work)); }

IoThread::~IoThread() {
  work_.reset();
  context_->stop();
  if (!thread_.joinable()) return;
  // Let go from one of its own handlers, the thread cannot join itself: it ends by
  // itself, keeping its context alive through its own reference.
  if (on_thread()) {
    thread_.detach();
    return;
  }
  thread_.join();
}

}  // namespace corvane::veilor::cdp
