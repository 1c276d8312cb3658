#pragma once
// Python callables backed by C++ with the interpreter's fast calling convention. Each
// carries a signature and binds its arguments the way the interpreter binds a `def`:
// positionals in order, keywords by name, defaults filled in, and every mistake a
// TypeError in the interpreter's own words. No module checks its arguments by hand.
// inspect.signature reads the same signature (`__signature__`), so the host and its
// tools see the parameters of the `def` each one stands for.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/python.hpp"

namespace corvane::bridge {

// One declared parameter. Without a default it is required, unless `optional`: then a
// caller may leave it out and the body sees a null handle (a `def f(x=_MISSING)`).
struct Param {
  std::string name;
  py::object default_value;  // null handle: none
  bool keyword_only = false;
  bool optional = false;

  static Param required(std::string name) { return {std::move(name), py::object()}; }
  static Param with_default(std::string name, py::object value) { return {std::move(name), std::move(value)}; }
  static Param maybe(std::string name) { return {std::move(name), py::object(), false, true}; }
};

struct Signature {
  std::vector<Param> params;
  bool var_positional = false;  // *args: the rest reach Call::extra_args
  bool var_keywords = false;    // **kwargs: undeclared keywords reach Call::kwargs
  // Bound parameters are also put into Call::kwargs by name (given or default), so a
  // body that reads one dict (a skill's execute) sees them all.
  bool bind_into_kwargs = false;
  // The names inspect shows for *args and **kwargs.
  std::string var_positional_name = "args";
  std::string var_keywords_name = "kwargs";

  // `def f(**kwargs)`.
  static Signature keywords() { return {{}, false, true, false}; }
  // `def f(name=default, ..., **kwargs)`.
  static Signature keywords_after(std::initializer_list<std::pair<const char*, py::object>> params);
  // Parameters without defaults, all required.
  static Signature of(std::initializer_list<const char*> names);
};

// A call after binding. `args[i]` is parameter i as given or its default (null only
// for an optional one left out).
struct Call {
  py::object self;  // the instance (methods), the class (classmethods), else None
  std::vector<py::object> args;
  std::vector<bool> given;  // whether the caller passed parameter i
  // See Signature::var_keywords and bind_into_kwargs; set by the binding (null before).
  py::dict kwargs = py::reinterpret_steal<py::dict>(py::handle());
  py::tuple extra_args;  // see Signature::var_positional

  py::handle arg(std::size_t i) const { return args[i]; }
  // By name, for bodies with many parameters; the name must be declared.
  py::handle arg(std::string_view name) const;
  bool has(std::string_view name) const;  // given by the caller

  const std::vector<Param>* params = nullptr;  // the signature bound against
};

struct CallableSpec {
  std::string name;
  std::string qualname;  // as the interpreter names it in errors: "Class.method"
  Signature signature;
  std::function<py::object(Call&)> body;
  std::string doc;  // the callable's __doc__; empty: none
};

// A plain function object.
py::object make_function(CallableSpec spec);

// A function that binds the instance as `self` when read through it (a method);
// inspect shows `self` first, as for a `def` in a class body.
py::object make_method(CallableSpec spec);

// A classmethod: `self` is the class it is called through.
py::object make_classmethod(CallableSpec spec);

// A staticmethod wrapping a plain function.
py::object make_staticmethod(CallableSpec spec);

}  // namespace corvane::bridge
