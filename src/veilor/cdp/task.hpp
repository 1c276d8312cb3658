#pragma once
// Page work as coroutines on a connection's I/O thread: a step that waits for the
// browser (a call's answer, an event, a pause) suspends the coroutine, and the I/O
// thread resumes it when the answer comes, so no thread is held while the browser
// works. `spawn` starts one and hands its outcome to a callback; `run_blocking` waits
// for it on another thread.
//
//   Task<Json> title(Connection& c) { Json r = co_await c_call(...); co_return r; }
//
// Every resumption happens on the I/O thread, so a task's state needs no lock.

#include <algorithm>
#include <coroutine>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "veilor/cdp/connection.hpp"

namespace corvane::veilor::cdp {

template <class T>
class Task;

namespace task_detail {

struct PromiseBase {
  std::coroutine_handle<> continuation = std::noop_coroutine();
  std::exception_ptr error;

  std::suspend_always initial_suspend() noexcept { return {}; }
  struct Final {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      return h.promise().continuation;
    }
    void await_resume() noexcept {}
  };
  Final final_suspend() noexcept { return {}; }
  void unhandled_exception() { error = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object();
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object();
  void return_void() {}
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace task_detail

template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = task_detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  ~Task() {
    if (h_) h_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
    h_.promise().continuation = caller;
    return h_;
  }
  T await_resume() { return h_.promise().take(); }

 private:
  Handle h_;
};

namespace task_detail {

template <class T>
Task<T> Promise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// Runs a task to its end and reports it; owns itself (destroyed when it finishes).
struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    // The body catches every error of the task; what else comes (a thread's forced
    // unwind) goes on to whoever resumed it.
    void unhandled_exception() { throw; }
  };
};

template <class T>
Detached drive(Task<T> task, std::function<void(std::optional<T>, std::exception_ptr)> done) {
  std::optional<T> value;
  std::exception_ptr error;
  try {
    value.emplace(co_await std::move(task));
  } catch (const std::exception&) {
    error = std::current_exception();
  }
  done(std::move(value), error);
}

inline Detached drive_void(Task<void> task, std::function<void(std::exception_ptr)> done) {
  std::exception_ptr error;
  try {
    co_await std::move(task);
  } catch (const std::exception&) {
    error = std::current_exception();
  }
  done(error);
}

}  // namespace task_detail

// Starts `task` on the connection's I/O thread; `done` runs there once it has ended,
// with its value or its error.
template <class T>
void spawn(Connection& conn, Task<T> task, std::function<void(std::optional<T>, std::exception_ptr)> done) {
  auto shared = std::make_shared<Task<T>>(std::move(task));
  conn.post([shared, done = std::move(done)]() mutable { task_detail::drive<T>(std::move(*shared), std::move(done)); });
}

inline void spawn(Connection& conn, Task<void> task, std::function<void(std::exception_ptr)> done) {
  auto shared = std::make_shared<Task<void>>(std::move(task));
  conn.post(
      [shared, done = std::move(done)]() mutable { task_detail::drive_void(std::move(*shared), std::move(done)); });
}

// Runs `task` and waits for its end on the calling thread (never the I/O thread).
template <class T>
T run_blocking(Connection& conn, Task<T> task) {
  std::promise<void> ended;
  auto finished = ended.get_future();
  std::optional<T> value;
  std::exception_ptr error;
  spawn<T>(conn, std::move(task), [&](std::optional<T> v, std::exception_ptr e) {
    value = std::move(v);
    error = e;
    ended.set_value();
  });
  finished.wait();
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

inline void run_blocking(Connection& conn, Task<void> task) {
  std::promise<void> ended;
  auto finished = ended.get_future();
  std::exception_ptr error;
  spawn(conn, std::move(task), [&](std::exception_ptr e) {
    error = e;
    ended.set_value();
  });
  finished.wait();
  if (error) std::rethrow_exception(error);
}

// ---- what a task waits for -------------------------------------------------------

// The answer of one call.
class CallAwaiter {
 public:
  CallAwaiter(Connection& conn, std::string method, Json params, std::string session, Millis timeout)
      : conn_(conn),
        method_(std::move(method)),
        params_(std::move(params)),
        session_(std::move(session)),
        timeout_(timeout) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    conn_.call_async(std::move(method_), std::move(params_), std::move(session_), timeout_,
                     [this, h](Json result, std::exception_ptr error) {
                       result_ = std::move(result);
                       error_ = error;
                       h.resume();
                     });
  }
  Json await_resume() {
    if (error_) std::rethrow_exception(error_);
    return std::move(result_);
  }

 private:
  Connection& conn_;
  std::string method_;
  Json params_;
  std::string session_;
  Millis timeout_;
  Json result_;
  std::exception_ptr error_;
};

inline CallAwaiter call(Connection& conn, std::string method, Json params = Json::object(), std::string session = {},
                        Millis timeout = Millis(30000)) {
  return CallAwaiter(conn, std::move(method), std::move(params), std::move(session), timeout);
}

// A pause on the I/O thread.
class SleepAwaiter {
 public:
  SleepAwaiter(Connection& conn, Millis delay) : timer_(conn.io().context()), delay_(delay) {}
  bool await_ready() const noexcept { return delay_.count() <= 0; }
  void await_suspend(std::coroutine_handle<> h) {
    timer_.expires_after(delay_);
    timer_.async_wait([h](const boost::system::error_code&) { h.resume(); });
  }
  void await_resume() noexcept {}

 private:
  boost::asio::steady_timer timer_;
  Millis delay_;
};

inline SleepAwaiter sleep_for(Connection& conn, Millis delay) { return SleepAwaiter(conn, delay); }

// Something a task waits to change (a page's loads, its set-up): notify() wakes every
// task waiting on it. I/O thread only.
class Signal {
 public:
  struct Waiter {
    std::coroutine_handle<> handle;
    std::unique_ptr<boost::asio::steady_timer> timer;
    bool woken = false;  // by notify(), not by the time-out
    bool done = false;
  };

  void notify() {
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& w : waiters) {
      if (w->done) continue;
      w->done = w->woken = true;
      w->timer->cancel();
      w->handle.resume();
    }
  }

  // True when notified, false when `timeout` passed first.
  class Awaiter {
   public:
    Awaiter(Signal& s, Connection& conn, Millis timeout) : signal_(s), conn_(conn), timeout_(timeout) {}
    bool await_ready() const noexcept { return timeout_.count() <= 0; }
    void await_suspend(std::coroutine_handle<> h) {
      waiter_ = std::make_shared<Waiter>();
      waiter_->handle = h;
      waiter_->timer = std::make_unique<boost::asio::steady_timer>(conn_.io().context());
      waiter_->timer->expires_after(timeout_);
      waiter_->timer->async_wait([w = waiter_](const boost::system::error_code&) {
        if (w->done) return;
        w->done = true;
        w->handle.resume();
      });
      auto& list = signal_.waiters_;
      list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w->done; }), list.end());
      list.push_back(waiter_);
    }
    bool await_resume() const noexcept { return waiter_ && waiter_->woken; }

   private:
    Signal& signal_;
    Connection& conn_;
    Millis timeout_;
    std::shared_ptr<Waiter> waiter_;
  };

  Awaiter wait(Connection& conn, Millis timeout) { return Awaiter(*this, conn, timeout); }

 private:
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace corvane::veilor::cdp
