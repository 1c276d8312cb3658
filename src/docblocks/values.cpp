#include "docblocks/values.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/json_text.hpp"
#include "common/utf8.hpp"

namespace corvane::docblocks {
namespace {

// Characters the interpreter prints as escapes beyond the ASCII controls: other
// controls, format characters, separators other than the blank, private use and
// non-characters. Unassigned code points are left printable.
bool printable(char32_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c < 0x7F) return true;
  if (c <= 0xA0 || c == 0xAD) return false;
  static constexpr char32_t kRanges[][2] = {
      {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},
      {0x08E2, 0x08E2},   {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
      {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},   {0xD800, 0xF8FF},   {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
      {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF}};
  for (const auto& r : kRanges) {
    if (c >= r[0] && c <= r[1]) return false;
  }
  return (c & 0xFFFE) != 0xFFFE;
}

void append_escape(std::string& out, char32_t c) {
  char buf[16];
  if (c <= 0xFF) {
    std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
  } else if (c <= 0xFFFF) {
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
  } else {
    std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
  }
  out += buf;
}

}  // namespace

std::string TextForm::quoted(std::string_view text) const {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = utf8::next(text, pos);
    if (c == static_cast<char32_t>(quote) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (printable(c)) {
      out.append(text.substr(start, pos - start));
    } else {
      append_escape(out, c);
    }
  }
  out += quote;
  return out;
}

std::string TextForm::of(const Json& value) const {
  std::string out;
  append(out, value, false);
  return out;
}

void TextForm::append(std::string& out, const Json& value, bool nested) const {
  switch (value.type()) {
    case Json::value_t::null: out += "None"; return;
    case Json::value_t::boolean: out += value.get<bool>() ? "True" : "False"; return;
    case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
    case Json::value_t::number_float: out += json_text::float_repr(value.get<double>()); return;
    case Json::value_t::binary: out += big_integer_digits(value); return;
    case Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      if (nested) {
        out += quoted(s);
      } else {
        out += s;
      }
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        first = false;
        append(out, item, true);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += quoted(key);
        out += ": ";
        append(out, item, true);
      }
      out += '}';
      return;
    }
    default: out += "None"; return;
  }
}

const char* type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "NoneType";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::binary: return "int";
    case Json::value_t::number_float: return "float";
    case Json::value_t::string: return "str";
    case Json::value_t::array: return "list";
    case Json::value_t::object: return "dict";
    default: return "object";
  }
}

std::vector<Json> walk(const Json& value) {
  std::vector<Json> out;
  switch (value.type()) {
    case Json::value_t::array: out.assign(value.begin(), value.end()); return out;
    case Json::value_t::object:
      for (const auto& [key, item] : value.items()) out.emplace_back(key);
      return out;
    case Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t start = pos;
        utf8::next(s, pos);
        out.emplace_back(s.substr(start, pos - start));
      }
      return out;
    }
    default: throw ValueTypeError("'" + std::string(type_name(value)) + "' object is not iterable");
  }
}

std::optional<double> number_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean: return value.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::number_integer: return static_cast<double>(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return static_cast<double>(value.get<std::uint64_t>());
    case Json::value_t::number_float: return value.get<double>();
    case Json::value_t::binary: return std::strtod(big_integer_digits(value).c_str(), nullptr);
    default: return std::nullopt;
  }
}

}  // namespace corvane::docblocks
