#pragma once
// What the StealthBrowser operations share: their method objects, the reading of
// their arguments and fields, and the waits and texts they have in common.

#include <string>

#include "bridge/numbers.hpp"
#include "bridge/callable.hpp"
#include "bridge/coro.hpp"
#include "bridge/hostclass.hpp"
#include "bridge/python.hpp"
#include "veilor/python/module_state.hpp"

namespace corvane::veilor::browser {

using bridge::Param;
using bridge::Signature;

// What every page operation answers when the browser has no live page.
inline constexpr const char* kNotStarted = "Browser not started";

// The methods of the class, bound like a Python `def` with `signature`.
using Body = py::object (*)(bridge::Call&);
// A coroutine body gets every parameter by name (given or its default).
using CoroBody = bridge::Coro (*)(py::object self, py::dict args);
bridge::Method method(const char* name, Signature signature, Body body);
bridge::Method coroutine(const char* name, Signature signature, CoroBody body);
bridge::Method static_method(const char* name, Signature signature, Body body);

// A parameter with a default, for the signatures above.
inline Param with(const char* name, py::object fallback) { return Param::with_default(name, std::move(fallback)); }

// An argument read the lenient way (the kit's number_or): None, a text, or anything
// that is no number gives the fallback.
using bridge::number_or;
// str(value), or the empty text for None.
std::string text_of(py::handle value);

// Fields of the instance.
bool attr_true(const py::object& self, const char* name);
std::string attr_text(const py::object& self, const char* name);

// self._ensure_page() and self._firefox_mode, read through Python so a subclass
// or a test may replace them.
bool page_alive(const py::object& self);
bool firefox_mode(const py::object& self);

// Whole seconds of `value`, cut toward zero, as decimal text.
std::string whole_seconds_text(double value);

// The browser's log prefix: "[" + profile_name + "] ".
std::string log_prefix(const py::object& self);

// asyncio.sleep(seconds), to be awaited; NaN and negatives do not wait.
py::object sleep(double seconds);

}  // namespace corvane::veilor::browser
