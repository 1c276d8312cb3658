#include "veilor/driver/keys.hpp"

#include <cctype>
#include <map>

namespace corvane::veilor::driver {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

const std::map<std::string, KeySpec>& named_keys() {
  static const std::map<std::string, KeySpec> keys = [] {
    std::map<std::string, KeySpec> k = {
        {"enter", {"Enter", "Enter", 13, "\r"}},
        {"return", {"Enter", "Enter", 13, "\r"}},
        {"tab", {"Tab", "Tab", 9, ""}},
        {"escape", {"Escape", "Escape", 27, ""}},
        {"esc", {"Escape", "Escape", 27, ""}},
        {"backspace", {"Backspace", "Backspace", 8, ""}},
        {"delete", {"Delete", "Delete", 46, ""}},
        {"del", {"Delete", "Delete", 46, ""}},
        {"insert", {"Insert", "Insert", 45, ""}},
        {"space", {" ", "Space", 32, " "}},
        {"arrowup", {"ArrowUp", "ArrowUp", 38, ""}},
        {"up", {"ArrowUp", "ArrowUp", 38, ""}},
        {"arrowdown", {"ArrowDown", "ArrowDown", 40, ""}},
        {"down", {"ArrowDown", "ArrowDown", 40, ""}},
        {"arrowleft", {"ArrowLeft", "ArrowLeft", 37, ""}},
        {"left", {"ArrowLeft", "ArrowLeft", 37, ""}},
        {"arrowright", {"ArrowRight", "ArrowRight", 39, ""}},
        {"right", {"ArrowRight", "ArrowRight", 39, ""}},
        {"home", {"Home", "Home", 36, ""}},
        {"end", {"End", "End", 35, ""}},
        {"pageup", {"PageUp", "PageUp", 33, ""}},
        {"pgup", {"PageUp", "PageUp", 33, ""}},
        {"pagedown", {"PageDown", "PageDown", 34, ""}},
        {"pgdn", {"PageDown", "PageDown", 34, ""}},
    };
    for (int i = 1; i <= 12; ++i) {
      const std::string name = "F" + std::to_string(i);
      k[lower(name)] = {name, name, 111 + i, ""};
    }
    return k;
  }();
  return keys;
}

// Modifier name -> (bit, its key).
std::optional<std::pair<int, KeySpec>> modifier(const std::string& name) {
  if (name == "ctrl" || name == "control") return std::pair{2, KeySpec{"Control", "ControlLeft", 17, ""}};
  if (name == "shift") return std::pair{8, KeySpec{"Shift", "ShiftLeft", 16, ""}};
  if (name == "alt" || name == "option") return std::pair{1, KeySpec{"Alt", "AltLeft", 18, ""}};
  if (name == "meta" || name == "cmd" || name == "command" || name == "win" || name == "super") {
    return std::pair{4, KeySpec{"Meta", "MetaLeft", 91, ""}};
  }
  return std::nullopt;
}

std::optional<KeySpec> single_char(const std::string& raw, bool shift) {
  if (raw.size() != 1) return std::nullopt;
  const char c = raw[0];
  if (std::isalpha(static_cast<unsigned char>(c))) {
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const char shown = shift ? up : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return KeySpec{std::string(1, shown), std::string("Key") + up, up, std::string(1, shown)};
  }
  if (std::isdigit(static_cast<unsigned char>(c))) {
    return KeySpec{raw, std::string("Digit") + c, c, raw};
  }
  static const std::map<char, std::pair<const char*, int>> punct = {
      {'-', {"Minus", 189}},      {'=', {"Equal", 187}},     {'[', {"BracketLeft", 219}}, {']', {"BracketRight", 221}},
      {'\\', {"Backslash", 220}}, {';', {"Semicolon", 186}}, {'\'', {"Quote", 222}},      {',', {"Comma", 188}},
      {'.', {"Period", 190}},     {'/', {"Slash", 191}},     {'`', {"Backquote", 192}}};
  auto it = punct.find(c);
  if (it != punct.end()) return KeySpec{raw, it->second.first, it->second.second, raw};
  if (std::isprint(static_cast<unsigned char>(c))) return KeySpec{raw, "", 0, raw};
  return std::nullopt;
}

}  // namespace

std::optional<KeyCombo> parse_key_combo(std::string_view combo) {
  KeyCombo out;
  std::vector<std::string> parts;
  std::string current;
  const std::string text = trim(combo);
  if (text.empty()) return std::nullopt;
  if (text == "+") return KeyCombo{0, {}, KeySpec{"+", "Equal", 187, "+"}, {}};
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "Ctrl++" presses "+" with Ctrl.
    if (text[i] == '+' && !current.empty()) {
      parts.push_back(trim(current));
      current.clear();
    } else {
      current += text[i];
    }
  }
  parts.push_back(trim(current));
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto m = modifier(lower(parts[i]));
    if (!m) return std::nullopt;
    out.modifiers |= m->first;
    out.modifier_keys.push_back(m->second);
  }
  const std::string last = parts.back();
  const std::string name = lower(last);
  if (auto m = modifier(name); m && parts.size() == 1) {
    out.key = m->second;
    return out;
  }
  auto it = named_keys().find(name);
  if (it != named_keys().end()) {
    out.key = it->second;
  } else if (auto c = single_char(last, (out.modifiers & 8) != 0)) {
    out.key = *c;
  } else {
    return std::nullopt;
  }
  // With Ctrl/Alt/Meta held a key types nothing, and the browser's editing shortcuts
  // are asked for by name.
  if (out.modifiers & (1 | 2 | 4)) {
    out.key.text.clear();
    if (out.modifiers == 2 || out.modifiers == 4) {
      static const std::map<std::string, std::string> editing = {{"a", "selectAll"}, {"c", "copy"}, {"x", "cut"},
                                                                 {"v", "paste"},     {"z", "undo"}, {"y", "redo"}};
      auto e = editing.find(name);
      if (e != editing.end()) out.commands.push_back(e->second);
    }
  }
  return out;
}

}  // namespace corvane::veilor::driver
