#pragma once
// Key names and combinations ("Enter", "Ctrl+A", "Shift+Tab") as DevTools key events.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::veilor::driver {

struct KeySpec {
  std::string key;   // KeyboardEvent.key
  std::string code;  // KeyboardEvent.code
  int key_code = 0;  // windowsVirtualKeyCode
  std::string text;  // what typing it inserts ("" for none)
};

struct KeyCombo {
  int modifiers = 0;                   // Alt 1, Ctrl 2, Meta 4, Shift 8
  std::vector<KeySpec> modifier_keys;  // pressed first, released last
  KeySpec key;
  std::vector<std::string> commands;  // editing commands (selectAll, copy, ...)
};

// nullopt for an unknown name. Names are case-insensitive; "+" joins a combination.
std::optional<KeyCombo> parse_key_combo(std::string_view combo);

}  // namespace corvane::veilor::driver
