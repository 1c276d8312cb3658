#pragma once
// The operations of StealthBrowser, grouped by file; class.cpp puts them in the
// class's order.

#include <map>
#include <string>

#include "bridge/python.hpp"

namespace corvane::veilor::browser {

using MethodTable = std::map<std::string, py::object>;

void add_lock_methods(MethodTable& table);     // is_busy ... release
void add_chrome_helpers(MethodTable& table);   // _get_user_data_dir, _detect_browser, ...
void add_session_methods(MethodTable& table);  // start, close
void add_input_methods(MethodTable& table);    // navigate, _find_element, click ... press_key
void add_page_methods(MethodTable& table);     // screenshot ... wait_for_manual, _ensure_page
void add_cookie_methods(MethodTable& table);   // get_cookies ... clear_cookies

}  // namespace corvane::veilor::browser
