#pragma once
// Key combinations as agents write them ("Ctrl+Shift+Tab", "alt + F4") and the names
// xdotool knows them by.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::xdotool {

// The form a part is looked up by in a key table: the interpreter's str.lower() as far
// as it can reach the tables' ASCII names (ASCII letters, and the Kelvin sign, whose
// lower case is "k").
std::string lookup_form(std::string_view part);

// Trims the combination, splits it at every "+" and trims each part. Empty parts stay:
// "Ctrl++" is "Ctrl", "", "". Views into `key`.
std::vector<std::string_view> split_keys(std::string_view key);

// Key name to xdotool's key name, in the order the names were written down (the twelve
// function keys last).
const std::vector<std::pair<std::string, std::string>>& key_map();

// One part through the table; a part without an entry stays as written.
std::string key_name(std::string_view part);

// Every part through the table, joined with "+": "Ctrl+F9" -> "ctrl+F9".
std::string translate_key(std::string_view key);

}  // namespace corvane::xdotool
