#pragma once
// Classes that the host takes for its own: a subclass of one of its classes (BaseAgent,
// BaseChatBot, ...) made with type() at import, whose class attributes are Python values
// and whose methods are C++ (plain ones, and coroutine methods that answer a native
// coroutine, as an `async def` does). pybind11 cannot derive a C++ class from a Python
// one; type() can, and the result is an ordinary Python class in every respect.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/callable.hpp"
#include "bridge/coro.hpp"
#include "bridge/python.hpp"

namespace corvane::bridge {

// A coroutine body receives the bound call by value: the frame outlives the call.
using CoroutineBody = Coro (*)(Call call);
using PlainBody = std::function<py::object(Call&)>;

struct Method {
  std::string name;
  Signature signature;  // the parameters after self
  CoroutineBody coroutine = nullptr;
  PlainBody plain;  // used when `coroutine` is null
  std::string doc;
};

// `async def name(self, ...)` and `def name(self, ...)`.
inline Method coroutine_method(std::string name, Signature signature, CoroutineBody body,
                               std::string doc = {}) {
  return {std::move(name), std::move(signature), body, {}, std::move(doc)};
}
inline Method plain_method(std::string name, Signature signature, PlainBody body,
                           std::string doc = {}) {
  return {std::move(name), std::move(signature), nullptr, std::move(body), std::move(doc)};
}

struct ClassSpec {
  std::string name;
  std::string doc;
  std::vector<py::object> bases;  // the host's classes, in order
  std::vector<std::pair<std::string, py::object>> attributes;  // in the order declared
  std::vector<Method> methods;                                 // after the attributes
};

// Builds the class in `module` (its __module__ and __qualname__ as if written there),
// sets it on the module under its name and answers it.
py::object define_class(py::module_& module, const ClassSpec& spec);

}  // namespace corvane::bridge
