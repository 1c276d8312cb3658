#pragma once
// Frames of the DevTools protocol as they arrive from the browser: a response to one of
// our calls, or an event. Parsing is bounded and never throws on bad input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_text.hpp"

namespace corvane::veilor::cdp {

using Json = corvane::json_text::Json;

// Frames deeper than this are refused before they are parsed: nothing the protocol
// sends comes close, and deep nesting is how a hostile peer would exhaust the stack.
inline constexpr std::size_t kMaxNesting = 1000;

struct Incoming {
  enum class Kind { response, event };
  Kind kind = Kind::event;
  std::int64_t id = 0;    // response: the id of our call
  bool is_error = false;  // response: an error object instead of a result
  int error_code = 0;
  std::string error_message;
  std::string method;      // event name
  std::string session_id;  // flat session the frame belongs to, empty: browser
  Json body;               // response: result (or error data); event: params
};

// The text at `key` of an object, or empty when it is absent or no text.
std::string text_at(const Json& obj, const char* key);

// Deepest bracket nesting of a JSON text (strings skipped), stopping once `limit`
// is passed. Linear, no allocation.
std::size_t json_nesting(std::string_view text, std::size_t limit);

// The frame with every lone surrogate escape (a \uD800-\uDFFF not in a pair) written
// as \uFFFD; nullopt when it holds none.
std::optional<std::string> without_lone_surrogates(std::string_view text);

// Parses one text frame. nullopt (with `why` set when given) for anything that is not
// a well-formed response or event.
std::optional<Incoming> parse_incoming(std::string_view text, std::string* why = nullptr);

// The frame for a call.
std::string encode_call(std::int64_t id, std::string_view method, const Json& params, std::string_view session_id);

}  // namespace corvane::veilor::cdp
