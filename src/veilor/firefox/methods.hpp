#pragma once
// The Firefox mode's methods of StealthBrowser, each built next to its body (the
// function named after the method); the class puts them in its own order.

#include "bridge/python.hpp"

namespace corvane::veilor::firefox {

// start.cpp
py::object start_in_vnc_method();  // _start_firefox_in_vnc
py::object is_alive_method();      // _firefox_is_alive

// input.cpp
py::object navigate_method();   // _firefox_navigate
py::object click_method();      // _firefox_click
py::object fill_method();       // _firefox_fill
py::object press_key_method();  // _firefox_press_key

// content.cpp
py::object screenshot_method();         // _firefox_screenshot
py::object read_sessionstore_method();  // _firefox_read_sessionstore
py::object get_content_method();        // _firefox_get_content
py::object get_cookies_method();        // _firefox_get_cookies
py::object clear_cookies_method();      // _firefox_clear_cookies

}  // namespace corvane::veilor::firefox
