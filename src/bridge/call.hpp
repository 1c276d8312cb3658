#pragma once
// Calls with keyword arguments through the interpreter's fast path. Keyword names are
// interned once, so the callee matches them by identity; pybind11's py::arg calls
// build a fresh dict of fresh names on every call, which shows on hot paths such as
// building every skill's SkillResult.

#include <array>
#include <initializer_list>
#include <utility>

#include "bridge/python.hpp"

namespace corvane::bridge {

class Keywords {
 public:
  Keywords(std::initializer_list<const char*> names);
  Keywords(const Keywords&) = delete;
  Keywords& operator=(const Keywords&) = delete;

  // fn(name0=values[0], name1=values[1], ...): one value per name, in order.
  template <class... Values>
  py::object call(py::handle fn, Values&&... values) const {
    static_assert(sizeof...(Values) > 0);
    std::array<py::object, sizeof...(Values)> held{to_object(std::forward<Values>(values))...};
    std::array<PyObject*, sizeof...(Values) + 1> args{};
    for (std::size_t i = 0; i < held.size(); ++i) args[i + 1] = held[i].ptr();
    return invoke(fn, args.data() + 1, held.size());
  }

 private:
  template <class T>
  static py::object to_object(T&& value) {
    if constexpr (std::is_base_of_v<py::handle, std::decay_t<T>>) {
      return py::reinterpret_borrow<py::object>(value);
    } else {
      return py::cast(std::forward<T>(value));
    }
  }
  py::object invoke(py::handle fn, PyObject* const* values, std::size_t count) const;
  PyObject* names_;  // tuple of interned names; lives as long as the interpreter
};

}  // namespace corvane::bridge
