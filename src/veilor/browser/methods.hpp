#pragma once
// The operations of StealthBrowser: each file defines its methods' bodies, and right
// after each body the method object with its signature (the function named after
// the method); class.cpp puts them in the class's order.

#include "bridge/python.hpp"

namespace corvane::veilor::browser {

// lock.cpp
py::object is_busy_method();
py::object get_lock_info_method();
py::object acquire_method();
py::object release_method();

// chrome_helpers.cpp
py::object get_user_data_dir_method();
py::object get_system_chrome_user_data_dir_method();
py::object is_port_in_use_method();
py::object is_system_chrome_running_method();
py::object log_chrome_cmdline_method();
py::object verify_profile_method();
py::object find_existing_chrome_debug_port_method();
py::object kill_stale_chrome_by_profile_method();
py::object is_snap_wrapper_method();
py::object detect_browser_method();

// session.cpp
py::object start_method();
py::object close_method();
py::object try_connect_existing_browser_method();

// input.cpp
py::object navigate_method();
py::object find_element_method();
py::object click_method();
py::object fill_method();
py::object type_text_method();
py::object press_key_method();

// page_ops.cpp
py::object screenshot_method();
py::object evaluate_method();
py::object get_content_method();
py::object get_html_method();
py::object wait_for_method();
py::object wait_for_manual_method();
py::object ensure_page_method();

// cookies.cpp
py::object get_cookies_method();
py::object save_cookies_method();
py::object load_cookies_method();
py::object clear_cookies_method();

}  // namespace corvane::veilor::browser
