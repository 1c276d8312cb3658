#pragma once
// What the Firefox mode's methods share at the Python edge: their arguments, their
// results, the module logger and waits that let other threads run.

#include <initializer_list>
#include <string>

#include "bridge/callable.hpp"
#include "bridge/python.hpp"
#include "veilor/browser/util.hpp"

namespace corvane::veilor::firefox {

// Arguments, results and failure texts as the Chromium operations have them.
using browser::Args;
using browser::attr_text;
using browser::current_error_text;
using browser::fail;
using browser::ok;

// A plain method of StealthBrowser.
using Body = py::object (*)(bridge::Call&);
inline py::object method(const char* name, std::initializer_list<const char*> params, Body body) {
  return browser::plain(name, params, body);
}

void log_debug(const std::string& text);
void log_info(const std::string& text);
void log_warning(const std::string& text);
void log_error(const std::string& text);

// Sleeps without the GIL (the Firefox operations block their caller by design).
void sleep_seconds(double seconds);

}  // namespace corvane::veilor::firefox
