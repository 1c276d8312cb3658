#pragma once
// What the Firefox mode's methods share at the Python edge: their method objects, the
// module logger and waits that let other threads run.

#include <string>

#include "bridge/callable.hpp"
#include "bridge/python.hpp"
#include "veilor/python/browser/arguments.hpp"

namespace corvane::veilor::firefox {

using browser::attr_text;
using browser::method;
using browser::Param;
using browser::Signature;
using browser::text_of;
using browser::with;

void log_debug(const std::string& text);
void log_info(const std::string& text);
void log_warning(const std::string& text);
void log_error(const std::string& text);

// Sleeps without the GIL (the Firefox operations block their caller by design).
void sleep_seconds(double seconds);

}  // namespace corvane::veilor::firefox
