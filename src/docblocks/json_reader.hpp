#pragma once
// JSON read as the host interpreter's json module reads it, because agents' content was
// written against it: NaN and Infinity are accepted, integers keep every digit, a
// repeated key keeps its first place with the last value, and failures carry the
// module's own messages ("Expecting value: line 1 column 1 (char 0)").

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_text.hpp"

namespace corvane::docblocks {

using Json = corvane::json_text::Json;

struct JsonError {
  enum class Kind {
    kSyntax,  // json.JSONDecodeError: the text is not JSON
    kValue,   // any other ValueError: JSON, but a value the interpreter refuses to hold
  };
  Kind kind = Kind::kSyntax;
  std::string message;
};

struct JsonRead {
  Json value;           // meaningful when !error
  std::size_t end = 0;  // byte offset just past the value
  std::optional<JsonError> error;

  bool ok() const { return !error; }
};

// Deeper nesting is refused (as a kValue error) rather than read.
inline constexpr int kMaxJsonDepth = 512;

// json.loads(text): one JSON document with JSON white space around it.
JsonRead read_json(std::string_view text);

// JSONDecoder().raw_decode(text): the one JSON value at the very start of the text;
// whatever follows it is left unread (`end` says where it starts).
JsonRead read_json_prefix(std::string_view text);

// Integers beyond 64 bits keep their digits: held as binary data of this subtype, so
// that their text form is still every digit. Use the helpers below, not the bytes.
inline constexpr std::uint64_t kBigIntegerSubtype = 0x69;
Json big_integer(std::string_view digits);  // optional '-', then decimal digits
bool is_big_integer(const Json& value);
std::string big_integer_digits(const Json& value);

}  // namespace corvane::docblocks
