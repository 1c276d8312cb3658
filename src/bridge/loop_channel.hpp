#pragma once
// Handing results from other threads (network I/O threads above all) to an asyncio
// loop. A thread posts plain C++ work; the loop runs it, in order, with the GIL held.
// Posting never needs the GIL where the loop can watch a descriptor of ours (every
// selector loop): the thread writes to it and the loop wakes. Elsewhere (the Windows
// proactor) the thread takes the GIL once per batch for call_soon_threadsafe. Either
// way one wake-up carries everything posted until the loop gets to it.
//
// On top of that, for native coroutines:
// - Pending<T>: a loop Future that another thread completes with a C++ value; the
//   coroutine awaits the future and then takes the value. Cancelling the awaiting task
//   may give the work up (on_cancel).
// - LoopQueue<T>: items that another thread streams in (messages of a connection);
//   the coroutine awaits until there are some, then takes them all at once.
//
// Work and values cross threads as C++ objects only: none may own a Python object,
// since one posted to a loop that has gone is destroyed on the posting thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bridge/convert.hpp"
#include "bridge/python.hpp"
#include "common/fd.hpp"

namespace corvane::bridge {

class LoopChannel : public std::enable_shared_from_this<LoopChannel> {
 public:
  // The channel of the running loop, made on its first use (one per loop; it goes
  // with the loop). GIL held, on the loop's thread.
  static std::shared_ptr<LoopChannel> running();
  static std::shared_ptr<LoopChannel> of(py::handle loop);
  ~LoopChannel();
  LoopChannel(const LoopChannel&) = delete;
  LoopChannel& operator=(const LoopChannel&) = delete;

  // Any thread, GIL held or not: `work` runs on the loop's thread with the GIL held,
  // after all work posted before it. False (and the work is dropped) once the loop
  // has gone or the interpreter is exiting.
  bool post(std::function<void()> work);

  // Futures that other threads complete, kept here by id while they wait (GIL held,
  // on the loop's thread). release() answers a null handle for an unknown id.
  std::uint64_t hold(py::object future);
  py::object release(std::uint64_t id);
  py::object new_future();  // loop.create_future()
  // Releases the future held under `id` and sets its result to None, unless it is
  // done already (its awaiting task was cancelled).
  void settle(std::uint64_t id);
  // Runs `hook` on the loop if the future held under `id` is cancelled first.
  void on_cancel(std::uint64_t id, std::function<void()> hook);
  // An answer from another thread is expected soon (a request to a quick peer has
  // just gone out): for kSpin the loop does not sleep but looks for posted work at
  // every turn, so that the answer is taken without waking a sleeping thread, which
  // costs tens of microseconds, as much as the rest of such an exchange. Other work
  // on the loop runs as usual meanwhile. GIL held, on the loop's thread.
  void expect_soon();
  static constexpr std::chrono::microseconds kSpin{200};

 private:
  explicit LoopChannel(py::handle loop);
  void attach();         // the descriptor watch, where the loop has one
  bool needs_wake();     // under the lock: wakes by descriptor, or answers true
  void wake_with_gil();  // call_soon_threadsafe, for loops without descriptor watches
  void drain();          // on the loop
  bool schedule_spin();  // loop.call_soon(spin_fn_), false if the loop refused
  void spin();           // one turn of expect_soon, on the loop
  void shut();           // the loop has gone
  void future_done(py::handle future);

  std::mutex mutex_;
  std::vector<std::function<void()>> queue_;
  bool wake_pending_ = false;  // a wake-up is on its way (or the queue is drained)
  bool spinning_ = false;      // the loop looks at the queue by itself: no wake-up
  bool closed_ = false;
  corvane::Fd wake_read_, wake_write_;

  // Loop-thread (GIL) state.
  py::object loop_ref_;  // a weak reference to the loop, or the loop when it has none
  py::object drain_fn_;
  py::object done_fn_;  // the one done-callback of every future with a cancel hook
  py::object spin_fn_;
  bool spin_scheduled_ = false;
  std::chrono::steady_clock::time_point spin_until_{};
  std::unordered_map<std::uint64_t, py::object> futures_;
  std::unordered_map<PyObject*, std::pair<std::uint64_t, std::function<void()>>> cancel_hooks_;
  std::uint64_t next_id_ = 0;

  friend struct ChannelRegistry;
};

// A loop Future completed from another thread with a T.
template <class T>
class Pending {
  struct State {
    std::mutex mutex;
    std::optional<T> value;
    std::weak_ptr<LoopChannel> channel;
    std::uint64_t id = 0;
  };

 public:
  // Thread-safe, copyable; the first complete() counts.
  class Completer {
   public:
    void operator()(T value) const {
      {
        std::lock_guard lock(state_->mutex);
        if (state_->value) return;
        state_->value.emplace(std::move(value));
      }
      auto channel = state_->channel.lock();
      if (!channel) return;
      channel->post([state = state_] {
        if (auto ch = state->channel.lock()) ch->settle(state->id);
      });
    }

   private:
    friend class Pending;
    explicit Completer(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
  };

  // GIL held, on the channel's loop.
  explicit Pending(const std::shared_ptr<LoopChannel>& channel) : state_(std::make_shared<State>()) {
    future_ = channel->new_future();
    state_->channel = channel;
    state_->id = channel->hold(future_);
  }

  const py::object& future() const { return future_; }
  Completer completer() const { return Completer(state_); }

  // Runs `hook` on the loop if the future is cancelled before it completes (the
  // awaiting task was cancelled): give the work up there.
  void on_cancel(std::function<void()> hook) {
    if (auto channel = state_->channel.lock()) channel->on_cancel(state_->id, std::move(hook));
  }

  // The value, once the awaited future has completed.
  T take() {
    std::lock_guard lock(state_->mutex);
    T out = std::move(*state_->value);
    state_->value.reset();
    return out;
  }

 private:
  std::shared_ptr<State> state_;
  py::object future_;
};

// Items streamed in from another thread, taken on the loop in batches.
template <class T>
class LoopQueue {
  struct State {
    std::mutex mutex;
    std::deque<T> items;
    bool armed = false;   // a future waits for the next item
    bool posted = false;  // its completion is on the way
    std::uint64_t id = 0;
    std::weak_ptr<LoopChannel> channel;
  };

 public:
  // Thread-safe, copyable.
  class Producer {
   public:
    void push(T item) const {
      bool wake = false;
      {
        std::lock_guard lock(state_->mutex);
        state_->items.push_back(std::move(item));
        if (state_->armed && !state_->posted) wake = state_->posted = true;
      }
      if (!wake) return;
      if (auto channel = state_->channel.lock()) {
        channel->post([state = state_] {
          std::uint64_t id;
          {
            std::lock_guard lock(state->mutex);
            state->armed = state->posted = false;
            id = state->id;
          }
          if (auto ch = state->channel.lock()) ch->settle(id);
        });
      }
    }

   private:
    friend class LoopQueue;
    explicit Producer(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
  };

  explicit LoopQueue(const std::shared_ptr<LoopChannel>& channel) : state_(std::make_shared<State>()) {
    state_->channel = channel;
  }

  Producer producer() const { return Producer(state_); }

  // GIL held, on the loop: nullopt when items wait (take them), else a future to
  // await before asking again.
  std::optional<py::object> arm() {
    auto channel = state_->channel.lock();
    std::lock_guard lock(state_->mutex);
    if (!state_->items.empty() || !channel) return std::nullopt;
    if (state_->armed) channel->release(state_->id);  // the former waiter went away
    py::object future = channel->new_future();
    state_->id = channel->hold(future);
    state_->armed = true;
    return future;
  }

  std::deque<T> take_all() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->items, {});
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::bridge
