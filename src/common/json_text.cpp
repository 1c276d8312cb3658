#include "common/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/utf8.hpp"

namespace corvane::json_text {

bool truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float: return value.get<double>() != 0.0;  // NaN is true
    case Json::value_t::binary: return true;
    case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !value.empty();
    default: return false;
  }
}

std::string float_repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits, then laid out by the interpreter's rules.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string out;
  std::size_t i = 0;
  if (sci[0] == '-') {
    out += '-';
    i = 1;
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t k = i; k < e; ++k) {
    if (sci[k] != '.') digits += sci[k];
  }
  const int exponent = std::atoi(sci.c_str() + e + 1);
  const int decpt = exponent + 1;  // value = 0.DIGITS * 10^decpt

  if (decpt <= -4 || decpt > 16) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    char exp_text[16];
    std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += exp_text;
  } else if (decpt <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-decpt), '0');
    out += digits;
  } else if (static_cast<std::size_t>(decpt) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(decpt) - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(decpt));
    out += '.';
    out.append(digits, static_cast<std::size_t>(decpt), std::string::npos);
  }
  return out;
}

namespace {

void append_hex4(std::string& out, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", value & 0xFFFF);
  out += buf;
}

void write_string(std::string& out, const std::string& text, bool ensure_ascii) {
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x80) {
      if (!ensure_ascii) {
        out += text[pos++];
        continue;
      }
      const char32_t cp = utf8::next(text, pos);
      if (cp >= 0x10000) {
        const char32_t v = cp - 0x10000;
        append_hex4(out, 0xD800 | (v >> 10));
        append_hex4(out, 0xDC00 | (v & 0x3FF));
      } else {
        append_hex4(out, cp);
      }
      continue;
    }
    ++pos;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (byte < 0x20 || (ensure_ascii && byte == 0x7F)) {
          append_hex4(out, byte);
        } else {
          out += static_cast<char>(byte);
        }
    }
  }
  out += '"';
}

void write_float(std::string& out, double value) {
  if (std::isnan(value))
    out += "NaN";
  else if (std::isinf(value))
    out += value > 0 ? "Infinity" : "-Infinity";
  else
    out += float_repr(value);
}

void write(std::string& out, const Json& value, const DumpOptions& opt, int depth) {
  const bool pretty = opt.indent >= 0;
  auto newline = [&](int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(level * opt.indent), ' ');
  };
  switch (value.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
    case Json::value_t::number_float: write_float(out, value.get<double>()); break;
    case Json::value_t::string: write_string(out, value.get_ref<const std::string&>(), opt.ensure_ascii); break;
    case Json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += pretty ? "," : ", ";
        first = false;
        if (pretty) newline(depth + 1);
        write(out, item, opt, depth + 1);
      }
      if (pretty) newline(depth);
      out += ']';
      break;
    }
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += pretty ? "," : ", ";
        first = false;
        if (pretty) newline(depth + 1);
        write_string(out, key, opt.ensure_ascii);
        out += ": ";
        write(out, item, opt, depth + 1);
      }
      if (pretty) newline(depth);
      out += '}';
      break;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded: out += "null"; break;
  }
}

}  // namespace

std::string dumps(const Json& value, const DumpOptions& options) {
  std::string out;
  write(out, value, options, 0);
  return out;
}

namespace {

// Builds the value as nlohmann's own reader does, member by member through the
// object's index (a repeated key keeps its place and takes the last value), and stops
// at the first value nested too deeply.
class DepthBoundBuilder {
 public:
  DepthBoundBuilder(Json& root, int max_depth) : root_(root), max_depth_(max_depth) {}

  bool too_deep() const { return too_deep_; }

  bool null() { return value(nullptr); }
  bool boolean(bool v) { return value(v); }
  bool number_integer(Json::number_integer_t v) { return value(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return value(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return value(v); }
  bool string(Json::string_t& v) { return value(std::move(v)); }
  bool binary(Json::binary_t& v) { return value(Json::binary(std::move(v))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& name) {
    if (deeper(stack_.size())) return false;
    member_ = &(*stack_.back())[name];
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

 private:
  bool deeper(std::size_t depth) {
    if (static_cast<long long>(depth) > max_depth_) too_deep_ = true;
    return too_deep_;
  }

  template <class V>
  bool value(V&& v) {
    if (deeper(stack_.size())) return false;
    put(Json(std::forward<V>(v)));
    return true;
  }

  bool open(Json&& container) {
    if (deeper(stack_.size())) return false;
    stack_.push_back(put(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  // Where the value goes: the root, the end of the open array, or the member just named.
  // Pointers stay good while their value is open: nothing is added beside it meanwhile.
  Json* put(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.get_ref<Json::array_t&>().push_back(std::move(v));
      return &parent.get_ref<Json::array_t&>().back();
    }
    *member_ = std::move(v);
    return member_;
  }

  Json& root_;
  int max_depth_;
  std::vector<Json*> stack_;
  Json* member_ = nullptr;
  bool too_deep_ = false;
};

}  // namespace

std::optional<Json> parse_within_depth(std::string_view text, int max_depth) {
  Json value;
  DepthBoundBuilder builder(value, max_depth);
  // nlohmann's callback reader is not used: it scans an array's items again at the end
  // of each object in it, which costs n*n on a long array of objects.
  Json::sax_parse(text.begin(), text.end(), &builder);
  if (builder.too_deep()) return std::nullopt;
  return value;
}

std::optional<Json> parse_bounded(std::string_view text, std::string& error, int max_depth) {
  try {
    if (auto value = parse_within_depth(text, max_depth)) return value;
    error = "JSON nested deeper than " + std::to_string(max_depth) + " levels";
  } catch (const Json::exception& e) {
    error = e.what();
  }
  return std::nullopt;
}

}  // namespace corvane::json_text
