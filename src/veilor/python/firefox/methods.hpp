#pragma once
// The Firefox mode's methods of StealthBrowser, each built next to its body (the
// function named after the method); the class puts them in its own order.

#include "bridge/hostclass.hpp"

namespace corvane::veilor::firefox {

// start.cpp
bridge::Method start_in_vnc_method();  // _start_firefox_in_vnc
bridge::Method is_alive_method();      // _firefox_is_alive

// input.cpp
bridge::Method navigate_method();   // _firefox_navigate
bridge::Method click_method();      // _firefox_click
bridge::Method fill_method();       // _firefox_fill
bridge::Method press_key_method();  // _firefox_press_key

// content.cpp
bridge::Method screenshot_method();         // _firefox_screenshot
bridge::Method read_sessionstore_method();  // _firefox_read_sessionstore
bridge::Method get_content_method();        // _firefox_get_content
bridge::Method get_cookies_method();        // _firefox_get_cookies
bridge::Method clear_cookies_method();      // _firefox_clear_cookies

}  // namespace corvane::veilor::firefox
