#include "veilor/browser/script_shape.hpp"

#include <cctype>
#include <vector>

#include "common/json_text.hpp"
#include "common/utf8.hpp"

namespace corvane::veilor::browser {

namespace {

// White space as the interpreter's str.strip() knows it, Unicode included.
std::string_view trim(std::string_view s) { return utf8::trim(s); }

std::string_view trim_end(std::string_view s) {
  const std::string_view both = utf8::trim(s);
  return both.empty() ? both : s.substr(0, static_cast<std::size_t>(both.data() - s.data()) + both.size());
}

bool marker_at(std::string_view code, std::size_t at) {
  if (code.substr(at, 6) != "return") return false;
  return at + 6 < code.size() && (code[at + 6] == ' ' || code[at + 6] == '\n');
}

}  // namespace

bool has_return_marker(std::string_view code) {
  if (marker_at(code, 0)) return true;
  for (std::size_t nl = code.find('\n'); nl != std::string_view::npos; nl = code.find('\n', nl + 1)) {
    if (marker_at(code, nl + 1)) return true;
  }
  return false;
}

std::optional<std::string> declared_name(std::string_view code) {
  std::string_view body = trim_end(code);
  const std::size_t nl = body.rfind('\n');
  std::string_view last = trim(nl == std::string_view::npos ? body : body.substr(nl + 1));
  for (std::string_view prefix : {"const ", "let ", "var "}) {
    if (last.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = last.substr(prefix.size());
    const std::size_t eq = rest.find('=');
    std::string_view name = trim(eq == std::string_view::npos ? rest : rest.substr(0, eq));
    if (name.empty() || name.find_first_of("[{,") != std::string_view::npos) return std::nullopt;
    return std::string(name);
  }
  return std::nullopt;
}

std::string shape_script(std::string_view script) {
  const std::string_view code = trim(script);
  if (has_return_marker(code)) return std::string(code);
  std::string out = "(function() {\n";
  out += code;
  if (auto name = declared_name(code)) out += "\nreturn " + *name + ";";
  out += "\n})()";
  return out;
}

bool surely_top_level_return(std::string_view code) {
  enum class In { code, line_comment, block_comment, single, double_ } in = In::code;
  int depth = 0;
  char last = '\0';  // the last significant character of code
  bool found = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    switch (in) {
      case In::line_comment:
        if (c == '\n') in = In::code;
        break;
      case In::block_comment:
        if (c == '*' && i + 1 < code.size() && code[i + 1] == '/') in = In::code, ++i;
        break;
      case In::single:
      case In::double_:
        if (c == '\\')
          ++i;
        else if (c == (in == In::single ? '\'' : '"'))
          in = In::code;
        else if (c == '\n')
          return false;  // an unclosed string: not ours to judge
        break;
      case In::code:
        if ((i == 0 || code[i - 1] == '\n') && depth == 0 && marker_at(code, i)) found = true;
        if (c == '`') return false;
        if (c == '/' && i + 1 < code.size() && code[i + 1] == '/') {
          in = In::line_comment;
        } else if (c == '/' && i + 1 < code.size() && code[i + 1] == '*') {
          in = In::block_comment;
          ++i;
        } else if (c == '/') {
          // Division after a value; anything else starts a regular expression, whose
          // brackets and quotes would mislead the count.
          const bool value = std::isalnum(static_cast<unsigned char>(last)) || last == '_' || last == '$' ||
                             last == ')' || last == ']';
          if (!value) return false;
          last = c;
        } else if (c == '\'') {
          in = In::single;
        } else if (c == '"') {
          in = In::double_;
        } else if (c == '(' || c == '[' || c == '{') {
          ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
          if (--depth < 0) return false;
        }
        if (in == In::code && !std::isspace(static_cast<unsigned char>(c))) last = c;
        break;
    }
  }
  return found && depth == 0 && in != In::single && in != In::double_;
}

std::string output_text(const json_text::Json& remote) {
  if (!remote.is_object()) return {};
  if (auto u = remote.find("unserializableValue"); u != remote.end() && u->is_string()) {
    const std::string v = u->get<std::string>();
    if (v == "NaN") return "nan";
    if (v == "Infinity") return "inf";
    if (v == "-Infinity") return "-inf";
    if (v == "-0") return "-0.0";
    if (!v.empty() && v.back() == 'n') return v.substr(0, v.size() - 1);  // a BigInt
    return v;
  }
  auto it = remote.find("value");
  if (it == remote.end() || it->is_null()) return {};
  const auto& value = *it;
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    return text == "undefined" || text == "null" ? std::string() : text;
  }
  if (value.is_number_float()) return json_text::float_repr(value.get<double>());
  if (value.is_number()) return value.dump();
  return json_text::dumps(value, {.indent = -1, .ensure_ascii = false});
}

}  // namespace corvane::veilor::browser
