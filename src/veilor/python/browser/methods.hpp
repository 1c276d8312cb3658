#pragma once
// The operations of StealthBrowser: each file defines its methods' bodies, and right
// after each body the method's declaration with its signature (the function named
// after the method); class.cpp puts them into the ClassSpec in the class's order.

#include "bridge/hostclass.hpp"

namespace corvane::veilor::browser {

// lock.cpp
bridge::Method is_busy_method();
bridge::Method get_lock_info_method();
bridge::Method acquire_method();
bridge::Method release_method();

// chrome_helpers.cpp
bridge::Method get_user_data_dir_method();
bridge::Method get_system_chrome_user_data_dir_method();
bridge::Method is_port_in_use_method();
bridge::Method is_system_chrome_running_method();
bridge::Method log_chrome_cmdline_method();
bridge::Method verify_profile_method();
bridge::Method find_existing_chrome_debug_port_method();
bridge::Method kill_stale_chrome_by_profile_method();
bridge::Method is_snap_wrapper_method();
bridge::Method detect_browser_method();

// session.cpp
bridge::Method start_method();
bridge::Method close_method();
bridge::Method try_connect_existing_browser_method();

// input.cpp
bridge::Method navigate_method();
bridge::Method find_element_method();
bridge::Method click_method();
bridge::Method fill_method();
bridge::Method type_text_method();
bridge::Method press_key_method();

// page_ops.cpp
bridge::Method screenshot_method();
bridge::Method evaluate_method();
bridge::Method get_content_method();
bridge::Method get_html_method();
bridge::Method wait_for_method();
bridge::Method wait_for_manual_method();
bridge::Method ensure_page_method();

// cookies.cpp
bridge::Method get_cookies_method();
bridge::Method save_cookies_method();
bridge::Method load_cookies_method();
bridge::Method clear_cookies_method();

}  // namespace corvane::veilor::browser
