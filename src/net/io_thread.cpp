#include "net/io_thread.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#endif

namespace corvane::net {

IoThread::IoThread(std::string name)
    : state_(std::make_shared<State>()), work_(asio::make_work_guard(state_->context)) {
  state_->name = std::move(name);
}

std::shared_ptr<IoThread> IoThread::start(std::string name) {
  std::shared_ptr<IoThread> io(new IoThread(std::move(name)));
  io->thread_ = std::thread([state = io->state_] {
#ifdef __linux__
    pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
#endif
    // Handlers catch their own errors; one that escapes is a bug, but it must not
    // end the thread (and with it every connection of the owner).
    for (;;) {
      try {
        serve(*state);
        return;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: handler failed: %s\n", state->name.c_str(), e.what());
      }
    }
  });
  return io;
}

void IoThread::serve(State& state) {
  using clock = std::chrono::steady_clock;
  asio::io_context& ctx = state.context;
  auto last_work = clock::now();
  while (!ctx.stopped()) {
    if (ctx.poll() > 0) {
      last_work = clock::now();
      continue;
    }
    if (state.orphaned.load(std::memory_order_acquire)) {
      // Let go by its owner: what is queued still runs, but not for ever.
      const auto now = clock::now();
      if (now >= state.drain_until) break;
      ctx.run_one_for(state.drain_until - now);
      continue;
    }
    if (clock::now() - last_work < kSpin) {
      // Gives the processor to whatever else waits for it (the loop thread that the
      // answer is for, on a busy machine): a spinner that holds on to it until its
      // time slice ends delays the very exchange it spins for.
      std::this_thread::yield();
      continue;
    }
    // Nothing for a while: sleep in the reactor until something comes.
    if (ctx.run_one() > 0) last_work = clock::now();
  }
  ctx.stop();
}

IoThread::~IoThread() {
  work_.reset();
  if (!thread_.joinable()) return;
  if (on_thread()) {
    // Called from a handler: the thread goes on by itself with the state it owns.
    state_->drain_until = std::chrono::steady_clock::now() + kDrain;
    state_->orphaned.store(true, std::memory_order_release);
    thread_.detach();
    return;
  }
  state_->context.stop();
  thread_.join();
}

}  // namespace corvane::net
