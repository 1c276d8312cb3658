#pragma once
// Python callables backed by C++ with the interpreter's fast calling convention, for
// the methods the host calls on every skill call. pybind11's general dispatcher is
// fine elsewhere; here its cost would show in every call.

#include <functional>
#include <string>
#include <vector>

#include "bridge/python.hpp"

namespace corvane::bridge {

// A call as the host made it: positional arguments mapped to `positional` names,
// keywords as given. `self` is the instance for methods, else None.
struct Call {
  py::object self;
  py::dict kwargs;
  py::tuple extra_args;  // positionals beyond the named ones (only if allow_varargs)
};

struct CallableSpec {
  std::string name;
  std::string qualname;
  std::vector<std::string> positional;  // names positional arguments bind to, in order
  bool allow_varargs = false;
  std::function<py::object(Call&)> body;
  std::string doc;  // the callable's __doc__; empty: none
};

// A plain function object.
py::object make_function(CallableSpec spec);

// A function that binds the instance as `self` when read through it (a method).
py::object make_method(CallableSpec spec);

// A classmethod: `self` is the class it is called through.
py::object make_classmethod(CallableSpec spec);

}  // namespace corvane::bridge
