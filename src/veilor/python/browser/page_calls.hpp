#pragma once
// The page driver's calls that the page operations make, each awaited: on our own
// page handle the work runs on the browser connection's I/O thread and the loop goes
// on meanwhile; on any other handle (a stand-in a host or a test put into `_page`)
// the handle's own method is called, as the driver's interface names it.

#include <chrono>
#include <string>

#include "bridge/coro.hpp"
#include "bridge/python.hpp"

namespace corvane::veilor::browser::page_calls {

// Page: `get(url)`; `title`, `url`, `html`; `run_js(script)`; `insert_text(text)`;
// `press_key(key)`; `get_screenshot(path=, full_page=False)`; `cookies()`;
// `set.cookies(list)`, `set.cookies.clear()`, `clear_cache(cookies=True)`.
// A navigation's time-out: the load and the reads of the page that follow it share
// this one deadline (navigate_deadline, time_left).
inline constexpr std::chrono::milliseconds kNavigationTimeout{30000};
bridge::Coro get(py::object page, py::object url);
// The title; on our own page within `timeout`, the page's set-up included.
bridge::Coro title(py::object page, std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

// When a navigation started now must be over.
std::chrono::steady_clock::time_point navigation_deadline();
// What is left of it for a read after the load: at least a moment, so that a page
// whose load never ends but that still answers (a hanging resource) is read, while
// one that holds its renderer (an endless script) fails soon after the deadline.
std::chrono::milliseconds time_left(std::chrono::steady_clock::time_point deadline);
py::object url(const py::object& page);  // known without asking on our own page
bridge::Coro html(py::object page);
bridge::Coro run_js(py::object page, py::object script);
bridge::Coro insert_text(py::object page, py::object text);
bridge::Coro press_key(py::object page, py::object key);
bridge::Coro screenshot(py::object page, py::object path);
bridge::Coro cookies(py::object page);
bridge::Coro set_cookies(py::object page, py::object cookies);
bridge::Coro clear_cookies(py::object page);
bridge::Coro clear_cache(py::object page);

// A script's value as the output text of evaluate; from the protocol's JSON straight
// on our own page.
bridge::Coro run_js_output(py::object page, py::object script);

// The page's text for get_content (its root element's text, else the text of its
// HTML, else none): a str.
bridge::Coro page_text(py::object page);

// The element `selector` finds, waiting up to `timeout` seconds, or None: the
// StealthBrowser's own search (`_find_element`) on a stand-in; on our own page the
// driver's lookup and the by-hand guesses in one pass, logging on `self`'s logger
// when only a guess found it.
bridge::Coro find(py::object self, py::object page, py::object selector, double timeout);

// Element: `click()`, `click(by_js=True)`, `input(value, clear=)`, `focus()` (or a
// click when it has none).
bridge::Coro click(py::object element, bool by_js);
bridge::Coro input(py::object element, py::object value, bool clear);
bridge::Coro focus(py::object element);

// The `_page` of a started browser, for the driver calls of one operation; what our
// own page notes by itself is logged on the module's logger from here on.
py::object live_page(const py::object& self);

// Lines our own page noted by itself (dialogs answered) go to the module's logger
// as they happen, while the loop of the calling task runs; `prefix` leads each.
void log_notices_on_this_loop(const py::object& page, const std::string& prefix);

}  // namespace corvane::veilor::browser::page_calls
