#include "xdotool/keys.hpp"

#include <unordered_map>

#include "common/utf8.hpp"

namespace corvane::xdotool {
namespace {

std::vector<std::pair<std::string, std::string>> build_map() {
  std::vector<std::pair<std::string, std::string>> m = {{"enter", "Return"},
                                                        {"tab", "Tab"},
                                                        {"escape", "Escape"},
                                                        {"esc", "Escape"},
                                                        {"backspace", "BackSpace"},
                                                        {"delete", "Delete"},
                                                        {"del", "Delete"},
                                                        {"arrowup", "Up"},
                                                        {"arrowdown", "Down"},
                                                        {"arrowleft", "Left"},
                                                        {"arrowright", "Right"},
                                                        {"up", "Up"},
                                                        {"down", "Down"},
                                                        {"left", "Left"},
                                                        {"right", "Right"},
                                                        {"home", "Home"},
                                                        {"end", "End"},
                                                        {"pageup", "Page_Up"},
                                                        {"pagedown", "Page_Down"},
                                                        {"space", "space"},
                                                        {"ctrl", "ctrl"},
                                                        {"shift", "shift"},
                                                        {"alt", "alt"},
                                                        {"meta", "super"},
                                                        {"cmd", "super"},
                                                        {"command", "super"}};
  for (int i = 1; i <= 12; ++i) m.emplace_back("f" + std::to_string(i), "F" + std::to_string(i));
  return m;
}

const std::unordered_map<std::string, std::string>& map_index() {
  static const auto* index = [] {
    auto* out = new std::unordered_map<std::string, std::string>();
    for (const auto& [name, value] : key_map()) out->emplace(name, value);
    return out;
  }();
  return *index;
}

}  // namespace

std::string lookup_form(std::string_view part) {
  static constexpr std::string_view kelvin = "\xE2\x84\xAA";  // U+212A
  std::string out;
  out.reserve(part.size());
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part.substr(i, kelvin.size()) == kelvin) {
      out += 'k';
      i += kelvin.size() - 1;
      continue;
    }
    const char c = part[i];
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

std::vector<std::string_view> split_keys(std::string_view key) {
  const std::string_view trimmed = utf8::trim(key);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = trimmed.find('+', start);
    const std::string_view piece =
        trimmed.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    parts.push_back(utf8::trim(piece));
    if (plus == std::string_view::npos) return parts;
    start = plus + 1;
  }
}

const std::vector<std::pair<std::string, std::string>>& key_map() {
  static const auto* m = new std::vector<std::pair<std::string, std::string>>(build_map());
  return *m;
}

std::string key_name(std::string_view part) {
  const auto it = map_index().find(lookup_form(part));
  return it == map_index().end() ? std::string(part) : it->second;
}

std::string translate_key(std::string_view key) {
  std::string out;
  bool first = true;
  for (const std::string_view part : split_keys(key)) {
    if (!first) out += '+';
    first = false;
    out += key_name(part);
  }
  return out;
}

}  // namespace corvane::xdotool
