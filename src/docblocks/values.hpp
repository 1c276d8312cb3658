#pragma once
// Decoded values seen the way the document writers' callers expect: printed as the
// interpreter's str() prints them, tested for truth as `if value:` tests, walked as a
// for-loop walks them. Agents put numbers, lists and maps where texts belong; these
// rules say what such a value becomes on the page.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "docblocks/json_reader.hpp"

namespace corvane::docblocks {

// A value of a kind the operation cannot take, with the interpreter's TypeError text
// ("'int' object is not iterable"). Writers report it as their generation failure.
class ValueTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// str() of a value: a text as it is, numbers in the interpreter's digits, True, False,
// None, lists and maps in their printed form ({'type': 'h1', 'text': 'Hi'}).
class TextForm {
 public:
  virtual ~TextForm() = default;

  std::string of(const Json& value) const;

  // repr() of a text, as it stands inside a printed list or map. Exact for ASCII; which
  // other characters print as escapes follows Unicode's printable table, so a binding
  // hands this to the interpreter itself.
  virtual std::string quoted(std::string_view text) const;

 private:
  void append(std::string& out, const Json& value, bool nested) const;
};

// The interpreter's type name of a value: 'NoneType', 'bool', 'int', 'float', 'str',
// 'list', 'dict'.
const char* type_name(const Json& value);

// bool(value): false for null, false, zero, and empty texts, lists and maps.
using json_text::truthy;

// The entries of a for-loop over the value: a list's elements, a text's characters, a
// map's keys. Throws ValueTypeError for a number, a boolean or null.
std::vector<Json> walk(const Json& value);

// The value as a number where arithmetic takes it (integers, floats and booleans).
std::optional<double> number_of(const Json& value);

}  // namespace corvane::docblocks
