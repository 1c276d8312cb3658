#pragma once
// Classes that the host takes for its own: a subclass of one of its classes (BaseAgent,
// BaseChatBot, ...), or a class of no base whose state lives in ordinary attributes,
// made with type() at import. Its class attributes are Python values; its methods are
// C++ (plain ones, static ones, class ones, and coroutine methods that answer a native coroutine,
// as an `async def` does); its properties have C++ getters and setters. pybind11 cannot
// derive a C++ class from a Python one; type() can, and the result is an ordinary
// Python class in every respect.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/callable.hpp"
#include "bridge/coro.hpp"
#include "bridge/python.hpp"

namespace corvane::bridge {

// A coroutine body receives the bound call by value: the frame outlives the call.
using CoroutineBody = std::function<Coro(Call call)>;
using PlainBody = std::function<py::object(Call&)>;

struct Method {
  std::string name;
  Signature signature;  // the parameters after self (a static method: all of them)
  CoroutineBody coroutine;
  PlainBody plain;  // used when `coroutine` is empty
  std::string doc;
  bool is_static = false;  // a staticmethod: no self (plain bodies only)
  bool is_class = false;   // a classmethod: the class as `call.self` (plain bodies only)
};

// `async def name(self, ...)` and `def name(self, ...)`.
inline Method coroutine_method(std::string name, Signature signature, CoroutineBody body, std::string doc = {}) {
  return {std::move(name), std::move(signature), body, {}, std::move(doc)};
}
inline Method plain_method(std::string name, Signature signature, PlainBody body, std::string doc = {}) {
  return {std::move(name), std::move(signature), nullptr, std::move(body), std::move(doc)};
}

// `@staticmethod def name(...)`.
inline Method static_method(std::string name, Signature signature, PlainBody body, std::string doc = {}) {
  return {std::move(name), std::move(signature), {}, std::move(body), std::move(doc), true};
}

// `@classmethod def name(cls, ...)`.
inline Method class_method(std::string name, Signature signature, PlainBody body, std::string doc = {}) {
  return {std::move(name), std::move(signature), {}, std::move(body), std::move(doc), false, true};
}

// A `property`: the getter is called as fget(self), with the instance as `call.arg(0)`;
// the setter, when there is one, as fset(self, value), the value as `call.arg(1)`.
struct Property {
  std::string name;
  PlainBody getter;
  PlainBody setter;  // empty: read-only
};

struct ClassSpec {
  std::string name;
  std::string doc;
  std::vector<py::object> bases;                               // the host's classes, in order
  std::vector<std::pair<std::string, py::object>> attributes;  // in the order declared
  std::vector<Method> methods;                                 // after the attributes
  std::vector<Property> properties;                            // after the methods
};

// Builds the class in `module` (its __module__ and __qualname__ as if written there),
// sets it on the module under its name and answers it.
py::object define_class(py::module_& module, const ClassSpec& spec);

}  // namespace corvane::bridge
