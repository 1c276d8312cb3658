#pragma once
// What the Firefox mode's methods share at the Python edge: their arguments, their
// results, the module logger and waits that let other threads run.

#include <initializer_list>
#include <string>

#include "bridge/callable.hpp"
#include "bridge/python.hpp"

namespace corvane::veilor::firefox {

// The call's keywords with their defaults; unknown keywords raise TypeError.
class Args {
 public:
  Args(bridge::Call& call, const char* qualname, std::initializer_list<const char*> names);
  bool has(const char* name) const;
  void require(const char* name) const;  // TypeError, as for a missing positional
  py::object get(const char* name) const;  // present: see has()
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

// A plain method of StealthBrowser.
using Body = py::object (*)(bridge::Call&);
py::object method(const char* name, std::initializer_list<const char*> params, Body body);

std::string attr_text(const py::object& self, const char* name);

void log_debug(const std::string& text);
void log_info(const std::string& text);
void log_warning(const std::string& text);
void log_error(const std::string& text);

// Sleeps without the GIL (the Firefox operations block their caller by design).
void sleep_seconds(double seconds);

}  // namespace corvane::veilor::firefox
