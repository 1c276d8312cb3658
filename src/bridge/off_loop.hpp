#pragma once
// Blocking native steps awaited off the host's loop. Releasing the GIL is not enough:
// a step that runs on the loop's thread still holds every agent's work. Here the step
// runs on the module's worker pool (common/worker_pool.hpp) and the coroutine awaits
// a loop future that the worker completes through the loop's LoopChannel:
//
//   auto step = bridge::off_loop([path = std::move(path)] {
//     return read_document(path);  // plain C++: no Python object inside
//   });
//   std::string text = co_await step;
//
// Start the step in a statement of its own and await it by name (`co_await
// off_loop(...)` does not compile): GCC 12 copies a lambda that is a temporary of a
// co_await expression bit by bit, leaving its captured strings pointing at the
// original.
// - The step captures and answers plain C++ values only (it runs without the GIL).
// - An exception the step throws is rethrown in the coroutine as the same exception
//   (the std::exception_ptr crosses), so the binding catches what it would have caught
//   around a direct call.
// - What the step captures is destroyed on the worker before the coroutine goes on.
// - Cancelling the awaiting task cancels the await only: the step runs to its end on
//   the worker and its result is dropped there (nothing waits for it any more).
// GIL held, on the running loop. The step starts at once; await it in the same
// coroutine.

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "bridge/loop_channel.hpp"
#include "bridge/python.hpp"
#include "common/worker_pool.hpp"

namespace corvane::bridge {

template <class T>
struct StepOutcome {
  std::optional<T> value;
  std::exception_ptr error;
};
template <>
struct StepOutcome<void> {
  std::exception_ptr error;
};

template <class T>
class OffLoop {
 public:
  explicit OffLoop(Pending<StepOutcome<T>> pending) : pending_(std::move(pending)) {}

  // What Coro awaits (the loop future), then what the co_await answers.
  py::object future() const { return pending_.future(); }
  T take() {
    StepOutcome<T> outcome = pending_.take();
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
  }

 private:
  Pending<StepOutcome<T>> pending_;
};

// Thrown into the coroutine when the pool takes no more work (the process is ending).
struct PoolEnded : std::runtime_error {
  PoolEnded() : std::runtime_error("the worker pool has ended") {}
};

// On `pool`, for steps that must run one after another (a pool of one thread).
template <class StepArg>
auto off_loop(WorkerPool& pool, StepArg&& step_arg) -> OffLoop<std::invoke_result_t<std::decay_t<StepArg>&>> {
  using Step = std::decay_t<StepArg>;
  using T = std::invoke_result_t<Step&>;
  static_assert(!std::is_base_of_v<py::handle, std::decay_t<T>>, "a Python object cannot cross threads");
  Pending<StepOutcome<T>> pending(LoopChannel::running());
  // std::function wants a copyable job: the step is moved in once and shared.
  auto job = [step = std::make_shared<Step>(std::forward<StepArg>(step_arg)), done = pending.completer()]() mutable {
    StepOutcome<T> outcome;
    try {
      if constexpr (std::is_void_v<T>) {
        (*step)();
      } else {
        outcome.value.emplace((*step)());
      }
    } catch (...) {
      outcome.error = std::current_exception();
    }
    // What the step captured goes before the coroutine hears of its end: their
    // destructors (a half-written file removed, a lock let go) are part of the step.
    step.reset();
    done(std::move(outcome));
  };
  if (!pool.submit(std::move(job))) {
    pending.completer()(StepOutcome<T>{.error = std::make_exception_ptr(PoolEnded())});
  }
  return OffLoop<T>(std::move(pending));
}

template <class StepArg>
auto off_loop(StepArg&& step_arg) -> OffLoop<std::invoke_result_t<std::decay_t<StepArg>&>> {
  return off_loop(WorkerPool::shared(), std::forward<StepArg>(step_arg));
}

// From a step on a worker: runs `work` on the loop's thread with the GIL held and
// waits for its answer (a few seconds at most). nullopt when the loop has gone, is
// not running, or the work failed: the step then does without. For the rare value
// only the interpreter can give (a repr) in the middle of a step; never call it
// from the loop's own thread.
template <class T>
std::optional<T> ask_loop(const std::weak_ptr<LoopChannel>& channel, std::function<T()> work) {
  auto answer = std::make_shared<std::promise<std::optional<T>>>();
  std::future<std::optional<T>> waiting = answer->get_future();
  {
    auto ch = channel.lock();
    if (!ch) return std::nullopt;
    const bool posted = ch->post([answer, work = std::move(work)] {
      try {
        answer->set_value(work());
      } catch (...) {
        answer->set_value(std::nullopt);
      }
    });
    if (!posted) return std::nullopt;
  }
  if (waiting.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
  try {
    return waiting.get();
  } catch (const std::future_error&) {  // the work was dropped with the loop
    return std::nullopt;
  }
}

}  // namespace corvane::bridge
