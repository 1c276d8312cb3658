#include "pressling/page_scripts.hpp"

#include <unordered_map>

#include "common/json_text.hpp"
#include "common/utf8.hpp"
#include "xdotool/keys.hpp"

namespace corvane::pressling {
namespace {

KeyTable build_special_keys() {
  KeyTable t = {{"enter", "Enter"},
                {"tab", "Tab"},
                {"escape", "Escape"},
                {"esc", "Escape"},
                {"backspace", "Backspace"},
                {"delete", "Delete"},
                {"del", "Delete"},
                {"arrowup", "ArrowUp"},
                {"arrowdown", "ArrowDown"},
                {"arrowleft", "ArrowLeft"},
                {"arrowright", "ArrowRight"},
                {"up", "ArrowUp"},
                {"down", "ArrowDown"},
                {"left", "ArrowLeft"},
                {"right", "ArrowRight"},
                {"home", "Home"},
                {"end", "End"},
                {"pageup", "PageUp"},
                {"pagedown", "PageDown"},
                {"space", " "}};
  for (int i = 1; i <= 12; ++i) t.emplace_back("f" + std::to_string(i), "F" + std::to_string(i));
  return t;
}

using Index = std::unordered_map<std::string, std::string>;

Index index_of(const KeyTable& table) {
  Index out;
  for (const auto& [name, value] : table) out.emplace(name, value);
  return out;
}

const Index& special_index() {
  static const auto* index = new Index(index_of(js_special_keys()));
  return *index;
}

const Index& modifier_index() {
  static const auto* index = new Index(index_of(js_modifier_map()));
  return *index;
}

}  // namespace

const KeyTable& js_special_keys() {
  static const auto* t = new KeyTable(build_special_keys());
  return *t;
}

const KeyTable& js_modifier_map() {
  static const auto* t = new KeyTable{{"ctrl", "Control"}, {"shift", "Shift"}, {"alt", "Alt"},
                                      {"meta", "Meta"},    {"cmd", "Meta"},    {"command", "Meta"}};
  return *t;
}

PageKey page_key(std::string_view key) {
  PageKey out;
  bool have_main = false;
  for (const std::string_view part : xdotool::split_keys(key)) {
    const std::string form = xdotool::lookup_form(part);
    if (const auto m = modifier_index().find(form); m != modifier_index().end()) {
      out.modifiers.push_back(m->second);
      continue;
    }
    if (have_main) continue;  // only the first key is pressed: a+b presses a
    const auto s = special_index().find(form);
    out.main_key = s != special_index().end() ? s->second : std::string(part);
    have_main = true;
  }
  if (!have_main) out.main_key = "Enter";
  return out;
}

std::string js_string(std::string_view utf8) {
  return json_text::dumps(json_text::Json(std::string(utf8)), {-1, true});
}

std::string key_press_script(const PageKey& key) {
  const std::string main = js_string(key.main_key);
  std::string s =
      "var el = document.activeElement;\n"
      "if (!el) el = document.body;\n"
      "el.focus();\n"
      "var options = {bubbles: true, cancelable: true, key: " +
      main + ", code: " + main + "};\n";
  if (!key.modifiers.empty()) {
    s += "var mods = [";
    for (std::size_t i = 0; i < key.modifiers.size(); ++i) {
      if (i) s += ',';
      s += '"' + key.modifiers[i] + '"';
    }
    s += "];\n"
         "options.ctrlKey = mods.indexOf('Control') >= 0;\n"
         "options.shiftKey = mods.indexOf('Shift') >= 0;\n"
         "options.altKey = mods.indexOf('Alt') >= 0;\n"
         "options.metaKey = mods.indexOf('Meta') >= 0;\n";
  }
  s += "el.dispatchEvent(new KeyboardEvent('keydown', options));\n"
       "el.dispatchEvent(new KeyboardEvent('keyup', options));\n"
       "if (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA') {\n"
       "    el.dispatchEvent(new Event('input', {bubbles: true}));\n"
       "}\n"
       "return \"PRESSED:\" + " +
       main + ";";
  return s;
}

// Every script ends in a return statement, so that it runs as a function body and
// leaves no variables behind in the page.
std::string clear_script() {
  return "var el = document.activeElement;\n"
         "if (el) {\n"
         "    if (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA') {\n"
         "        el.value = '';\n"
         "        el.dispatchEvent(new Event('input', {bubbles: true}));\n"
         "        el.dispatchEvent(new Event('change', {bubbles: true}));\n"
         "    } else {\n"
         "        el.focus();\n"
         "        document.execCommand('selectAll', false, null);\n"
         "        document.execCommand('delete', false, null);\n"
         "    }\n"
         "}\n"
         "return;";
}

// execCommand's answer cannot tell: Chromium answers true for a body that cannot be
// edited. So the focused element itself decides, and a field must show the text.
std::string insert_script(std::string_view text) {
  return "var el = document.activeElement;\n"
         "if (!el) return false;\n"
         "var field = el.tagName === 'INPUT' || el.tagName === 'TEXTAREA';\n"
         "if (field ? el.readOnly || el.disabled\n"
         "          : !el.isContentEditable && document.designMode !== 'on') return false;\n"
         "var before = field ? el.value : null;\n"
         "el.focus();\n"
         "var taken = document.execCommand('insertText', false, " +
         js_string(text) +
         ");\n"
         "return field ? taken && el.value !== before : taken;";
}

std::vector<std::string_view> characters(std::string_view utf8) {
  std::vector<std::string_view> out;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t start = pos;
    utf8::next(utf8, pos);
    out.push_back(utf8.substr(start, pos - start));
  }
  return out;
}

}  // namespace corvane::pressling
