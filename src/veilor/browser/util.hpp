#pragma once
// Small helpers the StealthBrowser operations share: arguments, results, failure texts.

#include <initializer_list>
#include <string>

#include "bridge/callable.hpp"
#include "bridge/coro.hpp"
#include "bridge/python.hpp"

namespace corvane::veilor::browser {

// What every page operation answers when the browser has no live page.
inline constexpr const char* kNotStarted = "Browser not started";

// The call's arguments with their defaults, checked like a Python signature.
class Args {
 public:
  Args(bridge::Call& call, const char* qualname, std::initializer_list<const char*> names);
  bool has(const char* name) const;
  py::object get(const char* name, py::object fallback) const;
  py::object get(const char* name) const;  // present: see has()
  py::object need(const char* name) const;  // TypeError, as for a missing positional
  void require(const char* name) const { need(name); }
  std::string text(const char* name, const char* fallback) const;
  double number(const char* name, double fallback) const;
  bool flag(const char* name, bool fallback) const;

 private:
  py::dict kw_;
  std::string qualname_;
};

py::object ok(const std::string& message, py::object data = py::none(), py::object files = py::none(),
              py::object output = py::none());
py::object fail(const std::string& error);

// The text of the exception being handled: str() of a Python one, what() of ours.
std::string current_error_text();

// The method objects of the class.
using Body = py::object (*)(bridge::Call&);
using CoroBody = bridge::Coro (*)(py::object self, py::dict kwargs);
py::object plain(const char* name, std::initializer_list<const char*> params, Body body);
py::object coro(const char* name, std::initializer_list<const char*> params, CoroBody body);
py::object static_fn(const char* name, std::initializer_list<const char*> params, Body body);

// Attributes of the instance.
bool attr_true(const py::object& self, const char* name);
std::string attr_text(const py::object& self, const char* name);

// Keyword arguments read the lenient way: a value that is missing, of the wrong
// kind or not a number (NaN) gives the fallback; numbers are kept within +-1e15 so
// that no conversion or timer overflows.
double kw_number(const py::dict& kw, const char* name, double fallback);
long long kw_int(const py::dict& kw, const char* name, long long fallback);
bool kw_flag(const py::dict& kw, const char* name, bool fallback);
std::string kw_text(const py::dict& kw, const char* name, const char* fallback);

// Whole seconds of `value`, cut toward zero, as decimal text.
std::string whole_seconds_text(double value);

// self._ensure_page() and self._firefox_mode, read through Python so a subclass
// or a test may replace them.
bool page_alive(const py::object& self);
bool firefox_mode(const py::object& self);

// Wall-clock seconds since the epoch, with fractions (time.time()).
double wall_clock();

// The shortest text that reads back as `value`, with at least one digit after the
// point ("10.0", "2.5").
std::string seconds_text(double value);

// The browser's log prefix: "[" + profile_name + "] ".
std::string log_prefix(const py::object& self);

// asyncio.sleep(seconds), to be awaited.
py::object sleep(double seconds);

// Calls the Firefox mode's `name` on self; a missing method or one that raises
// answers a failure with `prefix`.
py::object firefox_call(const py::object& self, const char* name, const std::string& prefix,
                        py::args args);

}  // namespace corvane::veilor::browser
