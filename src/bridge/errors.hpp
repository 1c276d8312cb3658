#pragma once
// Which errors a module may turn into a failure text, and which it must let pass.
//
// A skill reports ordinary errors (a Python Exception, or a C++ exception the code
// threw) in its result. KeyboardInterrupt, SystemExit, GeneratorExit and
// asyncio.CancelledError are BaseException only: they end the call as they would end a
// Python function, and so does the C library's thread-exit unwind. The one pattern:
//
//   try {
//     ...
//   } catch (const std::exception&) {
//     const bridge::ErrorInfo e = bridge::current_error();  // rethrows what must pass
//     ... e.text ...
//   }
//
// (py::error_already_set is a std::exception, so this one clause sees Python errors
// too.) Inside a coroutine, keep the info and act after the handler; co_await is not
// allowed in a catch block.

#include <string>
#include <utility>

#include "bridge/python.hpp"

namespace corvane::bridge {

struct ErrorInfo {
  std::string type;  // the Python type's name, as type(e).__name__ ("ValueError")
  std::string text;  // str(e)
};

// True for a Python error that `except Exception` would catch.
bool is_ordinary(const py::error_already_set& error);

// The exception being handled, as Python sees it (C++ exceptions through pybind11's
// translators: std::invalid_argument is a ValueError, ...). Rethrows it unless it is
// ordinary. Call only inside a catch block.
ErrorInfo current_error();

// "Type: text" (or "Type" when there is no text), as tracebacks show an error.
std::string describe(const ErrorInfo& error);

// Runs `body`; an ordinary error becomes `on_error(info)`. Both answer the same type.
template <class Body, class OnError>
auto guard(Body&& body, OnError&& on_error) -> decltype(body()) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception&) {
    return std::forward<OnError>(on_error)(current_error());
  }
}

}  // namespace corvane::bridge
