#pragma once
// How the adapters read the platforms' JSON: members with defaults, truth and
// equality as the platforms' own SDKs (written in Python) see them, and texts of
// values for log lines, with secrets and address queries left out.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_text.hpp"

namespace corvane::chat {

using Json = corvane::json_text::Json;

// A value of the wrong kind where an object was needed, and the like.
struct ShapeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A JSON text from outside, its nesting bounded.
inline std::optional<Json> parse_json(std::string_view text, std::string& error) {
  return json_text::parse_bounded(text, error);
}

// Fallbacks for member(): constants, so they outlive every answer.
inline const Json kEmptyObject = Json::object();
inline const Json kEmptyArray = Json::array();
inline const Json kEmptyText = Json("");
inline const Json kNull = Json();
inline const Json kZero = Json(0);

// The member `key` of `object`, or `fallback` when it is absent (so `fallback` must
// outlive the answer: pass a constant, never a temporary). Throws ShapeError
// when `object` is not an object (`what` names it in the text).
const Json& member(const Json& object, std::string_view key, const Json& fallback, const char* what);

// Truth as `if value:` has it: null, false, 0, "", [] and {} are false.
using json_text::truthy;

// `value == 0` (false counts as 0).
bool equals_zero(const Json& value);
// `value == number` for a whole number (true counts as 1, false as 0).
bool equals_number(const Json& value, long long number);

// The value as a text: a string as it is, anything else in its JSON form, with
// true/false/null written True/False/None.
std::string text_of(const Json& value);

// A decoded reply for a log line: values of token and secret members become "***",
// and addresses lose their query.
std::string reply_text(const Json& reply);

Json empty_object();
Json empty_text();

}  // namespace corvane::chat
