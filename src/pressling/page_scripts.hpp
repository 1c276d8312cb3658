#pragma once
// What the keyboard skills run in a browser page: synthetic key events for a key
// combination, and clearing and inserting text in the focused element. Outside text
// enters a script only as a JSON string literal, so it can never end the literal.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::pressling {

using KeyTable = std::vector<std::pair<std::string, std::string>>;

// Key name to the `key` value of a page keyboard event (the function keys last), and
// modifier name to the modifier's `key` value. Looked up by xdotool::lookup_form.
const KeyTable& js_special_keys();
const KeyTable& js_modifier_map();

// A combination as the page gets it: its modifiers in the order given (repeats kept)
// and one main key, the first part that is no modifier ("Enter" when there is none).
struct PageKey {
  std::vector<std::string> modifiers;
  std::string main_key;
};
PageKey page_key(std::string_view key);

// keydown and keyup on the focused element (else the body), then an "input" event on
// an input or a textarea; answers "PRESSED:" and the main key.
std::string key_press_script(const PageKey& key);

// Empties the focused input or textarea, or selects and deletes the contents of any
// other focused element.
std::string clear_script();

// Inserts `text` at the focused element; answers whether the page took it (false when
// nothing has the focus or the focused element is not editable).
std::string insert_script(std::string_view text);

// A JSON string literal with ASCII-only output, as the interpreter's json.dumps writes it.
std::string js_string(std::string_view utf8);

// The characters (code points) of a text, each as its bytes.
std::vector<std::string_view> characters(std::string_view utf8);

}  // namespace corvane::pressling
