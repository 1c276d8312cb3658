#include "net/io_thread.hpp"

#include <chrono>
#include <cstdio>
#include <exception>

#ifdef __linux__
#include <pthread.h>
#endif

namespace corvane::net {

IoThread::IoThread(std::string name)
    : context_(std::make_unique<asio::io_context>(1)),
      work_(asio::make_work_guard(*context_)),
      name_(std::move(name)) {}

std::shared_ptr<IoThread> IoThread::start(std::string name) {
  std::shared_ptr<IoThread> io(new IoThread(std::move(name)));
  IoThread* self = io.get();
  self->thread_ = std::thread([self] {
#ifdef __linux__
    pthread_setname_np(pthread_self(), self->name_.substr(0, 15).c_str());
#endif
    // Handlers catch their own errors; one that escapes is a bug, but it must not
    // end the thread (and with it every connection of the owner).
    for (;;) {
      try {
        self->serve();
        return;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: handler failed: %s\n", self->name_.c_str(), e.what());
      }
    }
  });
  return io;
}

void IoThread::serve() {
  using clock = std::chrono::steady_clock;
  asio::io_context& ctx = *context_;
  auto last_work = clock::now();
  while (!ctx.stopped()) {
    if (ctx.poll() > 0) {
      last_work = clock::now();
      continue;
    }
    if (clock::now() - last_work < kSpin) continue;
    // Nothing for a while: sleep in the reactor until something comes.
    if (ctx.run_one() > 0) last_work = clock::now();
  }
}

IoThread::~IoThread() {
  work_.reset();
  context_->stop();
  if (!thread_.joinable()) return;
  if (on_thread()) {
    // Releasing the last reference from a handler is a bug of the owner. The thread
    // cannot join itself, and its context is still running below us: leak both
    // rather than pull the context from under the running handler.
    thread_.detach();
    (void)context_.release();
    return;
  }
  thread_.join();
}

}  // namespace corvane::net
