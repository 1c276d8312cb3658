#pragma once
// Page work awaited on the host's loop: the task runs on the browser connection's I/O
// thread and hands its outcome back through the loop's channel, so the loop (every
// other agent's work) goes on while the browser answers.
//
//   auto answer = on_loop(page, page.run_js(script));
//   co_await answer.future();
//   Json value = answer.take().get();  // rethrows the task's error

#include <exception>
#include <optional>
#include <utility>

#include "bridge/loop_channel.hpp"
#include "veilor/driver/page.hpp"

namespace corvane::veilor::browser {

template <class T>
struct Answer {
  std::optional<T> value;
  std::exception_ptr error;
  T get() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Answer<void> {
  std::exception_ptr error;
  void get() {
    if (error) std::rethrow_exception(error);
  }
};

// GIL held, on the running loop.
template <class T>
bridge::Pending<Answer<T>> on_loop(driver::Page& page, cdp::Task<T> task) {
  bridge::Pending<Answer<T>> pending(bridge::LoopChannel::running());
  cdp::spawn<T>(page.connection(), std::move(task),
                [done = pending.completer()](std::optional<T> value, std::exception_ptr error) {
                  done(Answer<T>{std::move(value), error});
                });
  return pending;
}

inline bridge::Pending<Answer<void>> on_loop(driver::Page& page, cdp::Task<void> task) {
  bridge::Pending<Answer<void>> pending(bridge::LoopChannel::running());
  cdp::spawn(page.connection(), std::move(task),
             [done = pending.completer()](std::exception_ptr error) { done(Answer<void>{error}); });
  return pending;
}

}  // namespace corvane::veilor::browser
