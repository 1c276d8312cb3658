#include "docblocks/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/utf8.hpp"

namespace corvane::docblocks {
namespace {

// The interpreter refuses to turn longer digit strings into an int.
constexpr std::size_t kMaxIntDigits = 4300;

// Thrown inside the reader only; turned into a JsonRead at the top.
struct Failure {
  JsonError::Kind kind;
  std::string message;
  std::size_t pos;  // byte offset the message points at
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::size_t skip_space(std::size_t pos) const {
    while (pos < text_.size() && is_json_space(text_[pos])) ++pos;
    return pos;
  }

  // One value starting exactly at `pos`; answers the offset after it.
  std::size_t value(std::size_t pos, Json& out, int depth) {
    if (pos >= text_.size()) syntax("Expecting value", pos);
    switch (text_[pos]) {
      case '"': {
        std::string s;
        pos = string(pos, s);
        out = std::move(s);
        return pos;
      }
      case '{': return object(pos, out, depth + 1);
      case '[': return array(pos, out, depth + 1);
      case 'n':
        if (word(pos, "null")) {
          out = nullptr;
          return pos + 4;
        }
        break;
      case 't':
        if (word(pos, "true")) {
          out = true;
          return pos + 4;
        }
        break;
      case 'f':
        if (word(pos, "false")) {
          out = false;
          return pos + 5;
        }
        break;
      case 'N':
        if (word(pos, "NaN")) {
          out = std::numeric_limits<double>::quiet_NaN();
          return pos + 3;
        }
        break;
      case 'I':
        if (word(pos, "Infinity")) {
          out = std::numeric_limits<double>::infinity();
          return pos + 8;
        }
        break;
      case '-':
        if (word(pos, "-Infinity")) {
          out = -std::numeric_limits<double>::infinity();
          return pos + 9;
        }
        break;
      default: break;
    }
    return number(pos, out);
  }

 private:
  [[noreturn]] void syntax(const char* message, std::size_t pos) const {
    throw Failure{JsonError::Kind::kSyntax, message, pos};
  }

  bool word(std::size_t pos, std::string_view w) const { return text_.substr(pos, w.size()) == w; }

  void enter(int depth, std::size_t pos, const char* what) const {
    if (depth > kMaxJsonDepth) {
      throw Failure{
          JsonError::Kind::kValue,
          std::string("maximum recursion depth exceeded while decoding a JSON ") + what + " from a unicode string",
          pos};
    }
  }

  std::size_t number(std::size_t pos, Json& out) const {
    const std::size_t start = pos;
    if (pos < text_.size() && text_[pos] == '-') ++pos;
    if (pos < text_.size() && text_[pos] >= '1' && text_[pos] <= '9') {
      while (pos < text_.size() && is_digit(text_[pos])) ++pos;
    } else if (pos < text_.size() && text_[pos] == '0') {
      ++pos;
    } else {
      syntax("Expecting value", start);
    }
    const std::size_t int_end = pos;
    bool is_float = false;
    if (pos + 1 < text_.size() && text_[pos] == '.' && is_digit(text_[pos + 1])) {
      is_float = true;
      pos += 2;
      while (pos < text_.size() && is_digit(text_[pos])) ++pos;
    }
    if (pos < text_.size() && (text_[pos] == 'e' || text_[pos] == 'E')) {
      std::size_t e = pos + 1;
      if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
      const std::size_t digits_start = e;
      while (e < text_.size() && is_digit(text_[e])) ++e;
      if (e > digits_start) {
        is_float = true;
        pos = e;
      }
    }
    const std::string_view literal = text_.substr(start, pos - start);
    if (is_float) {
      out = float_value(literal);
    } else {
      out = integer_value(literal, int_end - start);
    }
    return pos;
  }

  static double float_value(std::string_view literal) {
    double d = 0;
    const char* first = literal.data();
    const char* last = literal.data() + literal.size();
    const auto res = std::from_chars(first, last, d);
    if (res.ec == std::errc()) return d;
    // Out of range: the interpreter answers an infinity or a zero. Which one follows
    // from the decimal order of the literal.
    const bool negative = literal.front() == '-';
    long order = 0;
    std::size_t i = negative ? 1 : 0;
    bool seen_nonzero = false;
    for (; i < literal.size() && is_digit(literal[i]); ++i) {
      if (literal[i] != '0') seen_nonzero = true;
      if (seen_nonzero) ++order;
    }
    if (i < literal.size() && literal[i] == '.') {
      for (++i; i < literal.size() && is_digit(literal[i]); ++i) {
        if (literal[i] != '0') {
          seen_nonzero = true;
          break;
        }
        if (!seen_nonzero) --order;
      }
    }
    const std::size_t e = literal.find_first_of("eE");
    if (e != std::string_view::npos) {
      std::size_t k = e + 1;
      const bool negative_exponent = literal[k] == '-';
      if (literal[k] == '-' || literal[k] == '+') ++k;
      long exponent = 0;
      for (; k < literal.size() && exponent < 1'000'000'000; ++k) exponent = exponent * 10 + (literal[k] - '0');
      order += negative_exponent ? -exponent : exponent;
    }
    const double magnitude = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
  }

  Json integer_value(std::string_view literal, std::size_t length) const {
    const std::size_t digits = length - (literal.front() == '-' ? 1 : 0);
    if (digits > kMaxIntDigits) {
      throw Failure{JsonError::Kind::kValue,
                    "Exceeds the limit (4300 digits) for integer string conversion: value has " +
                        std::to_string(digits) + " digits; use sys.set_int_max_str_digits() to increase the limit",
                    static_cast<std::size_t>(literal.data() - text_.data())};
    }
    std::int64_t i = 0;
    if (std::from_chars(literal.data(), literal.data() + literal.size(), i).ec == std::errc()) {
      return i;
    }
    std::uint64_t u = 0;
    if (literal.front() != '-' &&
        std::from_chars(literal.data(), literal.data() + literal.size(), u).ec == std::errc()) {
      return u;
    }
    return big_integer(literal);
  }

  // A string whose opening quote is at `pos`; answers the offset after its closing quote.
  std::size_t string(std::size_t pos, std::string& out) const {
    const std::size_t begin = pos;
    ++pos;
    while (true) {
      if (pos >= text_.size()) syntax("Unterminated string starting at", begin);
      const char c = text_[pos];
      if (c == '"') return pos + 1;
      if (static_cast<unsigned char>(c) < 0x20) syntax("Invalid control character at", pos);
      if (c != '\\') {
        // Re-encoded, so that whatever bytes came in, the value is valid UTF-8.
        utf8::append(out, utf8::next(text_, pos));
        continue;
      }
      if (pos + 1 >= text_.size()) syntax("Unterminated string starting at", begin);
      const char esc = text_[pos + 1];
      if (esc != 'u') {
        char decoded;
        switch (esc) {
          case '"': decoded = '"'; break;
          case '\\': decoded = '\\'; break;
          case '/': decoded = '/'; break;
          case 'b': decoded = '\b'; break;
          case 'f': decoded = '\f'; break;
          case 'n': decoded = '\n'; break;
          case 'r': decoded = '\r'; break;
          case 't': decoded = '\t'; break;
          default: syntax("Invalid \\escape", pos);
        }
        out += decoded;
        pos += 2;
        continue;
      }
      char32_t cp = hex4(pos + 1);
      pos += 6;
      if (cp >= 0xD800 && cp <= 0xDBFF && pos + 1 < text_.size() && text_[pos] == '\\' && text_[pos + 1] == 'u') {
        const char32_t low = hex4(pos + 1);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          pos += 6;
        }
      }
      // A surrogate left alone has no UTF-8 form.
      if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
      utf8::append(out, cp);
    }
  }

  // The four hex digits after the 'u' at `u_pos`.
  char32_t hex4(std::size_t u_pos) const {
    if (u_pos + 4 >= text_.size()) syntax("Invalid \\uXXXX escape", u_pos);
    char32_t cp = 0;
    for (std::size_t i = 1; i <= 4; ++i) {
      const int h = hex_value(text_[u_pos + i]);
      if (h < 0) syntax("Invalid \\uXXXX escape", u_pos);
      cp = (cp << 4) | static_cast<char32_t>(h);
    }
    return cp;
  }

  std::size_t object(std::size_t pos, Json& out, int depth) {
    enter(depth, pos, "object");
    out = Json::object();
    pos = skip_space(pos + 1);
    if (pos < text_.size() && text_[pos] == '}') return pos + 1;
    while (true) {
      if (pos >= text_.size() || text_[pos] != '"') {
        syntax("Expecting property name enclosed in double quotes", pos);
      }
      std::string key;
      pos = skip_space(string(pos, key));
      if (pos >= text_.size() || text_[pos] != ':') syntax("Expecting ':' delimiter", pos);
      pos = skip_space(pos + 1);
      Json item;
      pos = skip_space(value(pos, item, depth));
      // A repeated key keeps its first place and takes the last value.
      out[key] = std::move(item);
      if (pos < text_.size() && text_[pos] == '}') return pos + 1;
      if (pos >= text_.size() || text_[pos] != ',') syntax("Expecting ',' delimiter", pos);
      pos = skip_space(pos + 1);
    }
  }

  std::size_t array(std::size_t pos, Json& out, int depth) {
    enter(depth, pos, "array");
    out = Json::array();
    pos = skip_space(pos + 1);
    if (pos < text_.size() && text_[pos] == ']') return pos + 1;
    while (true) {
      Json item;
      pos = skip_space(value(pos, item, depth));
      out.push_back(std::move(item));
      if (pos < text_.size() && text_[pos] == ']') return pos + 1;
      if (pos >= text_.size() || text_[pos] != ',') syntax("Expecting ',' delimiter", pos);
      pos = skip_space(pos + 1);
    }
  }

  std::string_view text_;
};

// "<message>: line L column C (char P)", counted in characters as the interpreter counts.
std::string located(std::string_view text, const Failure& f) {
  const std::size_t pos = std::min(f.pos, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < pos; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t chars = utf8::length(text.substr(0, pos));
  const std::size_t column = utf8::length(text.substr(line_start, pos - line_start)) + 1;
  return f.message + ": line " + std::to_string(line) + " column " + std::to_string(column) + " (char " +
         std::to_string(chars) + ")";
}

JsonRead failed(std::string_view text, const Failure& f) {
  JsonRead r;
  r.end = f.pos;
  // Value errors are the interpreter's plain messages, without a place.
  r.error = JsonError{f.kind, f.kind == JsonError::Kind::kSyntax ? located(text, f) : f.message};
  return r;
}

}  // namespace

JsonRead read_json(std::string_view text) {
  Reader reader(text);
  JsonRead r;
  try {
    r.end = reader.value(reader.skip_space(0), r.value, 0);
    const std::size_t rest = reader.skip_space(r.end);
    if (rest != text.size()) throw Failure{JsonError::Kind::kSyntax, "Extra data", rest};
  } catch (const Failure& f) {
    return failed(text, f);
  }
  return r;
}

JsonRead read_json_prefix(std::string_view text) {
  Reader reader(text);
  JsonRead r;
  try {
    r.end = reader.value(0, r.value, 0);
  } catch (const Failure& f) {
    return failed(text, f);
  }
  return r;
}

Json big_integer(std::string_view digits) {
  return Json::binary(Json::binary_t::container_type(digits.begin(), digits.end()), kBigIntegerSubtype);
}

bool is_big_integer(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kBigIntegerSubtype;
}

std::string big_integer_digits(const Json& value) {
  const auto& bytes = value.get_binary();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace corvane::docblocks
