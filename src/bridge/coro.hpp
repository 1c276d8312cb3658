#pragma once
// Native coroutine objects: a C++20 coroutine that the host sees as an ordinary
// Python coroutine. `co_await` on any Python awaitable (a host coroutine, a Future,
// asyncio.sleep) delegates to it the way `await` does in Python: what it yields goes
// up to the asyncio Task, what it returns comes back here, what it raises is thrown
// here as py::error_already_set. Cancellation arrives the same way, as a thrown
// asyncio.CancelledError, and reaches what is being awaited first.
//
// Frames only ever run inside send()/throw() of the Python object, so they always
// hold the GIL; they are destroyed with the GIL held too.
//
// Write coroutines as plain functions taking their arguments by value: a lambda's
// captures are not kept alive by its coroutine frame.
//
// The garbage collector sees what a suspended frame awaits and what it will answer,
// not the frame's own variables. Await a temporary or `std::move(x)` where the frame
// has no further use for the awaitable, so that a cycle through it (a Task waiting on
// a Future of a loop that was closed) can be collected; collecting it closes the frame.

#include <cxxabi.h>

#include <concepts>
#include <coroutine>
#include <exception>
#include <new>
#include <optional>
#include <type_traits>
#include <string>
#include <utility>

#include "bridge/python.hpp"

namespace corvane::bridge {

class Coro {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  // Suspends the frame on a Python awaitable's iterator until it finishes.
  struct PyAwait {
    promise_type* promise;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Handle) const noexcept {}
    py::object await_resume();
  };

  struct promise_type {
    py::object result = py::none();
    std::exception_ptr error;
    py::object awaiting;  // the iterator being delegated to, while suspended
    py::object resume_value;
    std::optional<py::error_already_set> resume_error;

#if !defined(__SANITIZE_ADDRESS__)
    // One frame per call, made and destroyed with the GIL held: the interpreter's
    // small-object allocator serves it as it serves a Python coroutine's frame, faster
    // than malloc. The sanitizer build keeps malloc, which it watches.
    static void* operator new(std::size_t size) {
      void* p = PyMem_Malloc(size);
      if (p == nullptr) throw std::bad_alloc();
      return p;
    }
    static void operator delete(void* p) noexcept { PyMem_Free(p); }
#endif

    Coro get_return_object() { return Coro(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    // A thread that the interpreter ends at exit is unwound by the C library; that unwind
    // must go on or the process aborts, so it is the one exception never kept.
    void unhandled_exception() {
      try {
        throw;
      } catch (abi::__forced_unwind&) {
        throw;
      } catch (...) {
        error = std::current_exception();
      }
    }
    template <class T>
    void return_value(T&& value) {
      if constexpr (std::is_base_of_v<py::handle, std::decay_t<T>>) {
        result = py::reinterpret_borrow<py::object>(value);
      } else {
        result = py::cast(std::forward<T>(value));
      }
    }

    PyAwait await_transform(py::handle awaitable);
    PyAwait await_transform(const py::object& awaitable) { return await_transform(py::handle(awaitable)); }
    // A temporary or moved awaitable is given up: only the promise holds it then, where
    // the collector can see it.
    PyAwait await_transform(py::object&& awaitable) {
      py::object taken = std::move(awaitable);
      return await_transform(py::handle(taken));
    }
    PyAwait await_transform(Coro&& inner);

    // A started step that answers a C++ value once its loop future is done
    // (bridge::off_loop): the frame awaits the future, then the co_await answers
    // take(). Only a named step is awaited: GCC 12 copies the temporaries of a
    // co_await expression bit by bit, which breaks a lambda given there by value
    // (its captured strings point back into the copy left behind).
    template <class Source>
    requires requires(Source& s) {
      { s.future() } -> std::convertible_to<py::object>;
      s.take();
    }
    auto await_transform(Source& source) {
      struct TakeAwait {
        PyAwait inner;
        Source& source;
        bool await_ready() const noexcept { return false; }
        void await_suspend(Handle) const noexcept {}
        decltype(auto) await_resume() {
          inner.await_resume();
          return source.take();
        }
      };
      return TakeAwait{await_transform(source.future()), source};
    }
    template <class Source>
    requires(!std::is_lvalue_reference_v<Source>) && requires(Source& s) {
      { s.future() } -> std::convertible_to<py::object>;
      s.take();
    }
    void await_transform(Source&&) {
      static_assert(sizeof(Source) == 0, "start the step in a statement of its own, then co_await it by name");
    }
  };

  Coro(Coro&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Coro& operator=(Coro&&) = delete;
  Coro(const Coro&) = delete;
  ~Coro() {
    if (handle_) handle_.destroy();
  }

  // Hands the frame to a new Python coroutine object. `qualname` shows in reprs
  // and in asyncio's task names.
  py::object into_python(py::handle qualname) &&;
  py::object into_python(const char* qualname) && { return std::move(*this).into_python(py::str(qualname)); }

 private:
  explicit Coro(Handle h) : handle_(h) {}
  Handle handle_;
};

// The Python type of native coroutine objects (registered as collections.abc.Coroutine).
PyTypeObject* coroutine_type();

// True when `error` is asyncio.CancelledError (so C++ code can clean up, then rethrow).
bool is_cancelled(const py::error_already_set& error);

// Raises into Python the C++ exception being handled, through pybind11's translators.
// Call only inside a catch block.
void set_python_error_from_current_exception();

}  // namespace corvane::bridge
