#pragma once
// JSON text written exactly as the host interpreter's json.dumps writes it, so that
// outputs the host or a test compares byte for byte come out the same.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/indexed_map.hpp"

namespace corvane::json_text {

// The one JSON value type of the project: objects keep their members in order, and
// finding or adding a member costs the same however many the object holds.
using Json = nlohmann::basic_json<IndexedOrderedMap>;

// The interpreter's repr() of a float: shortest text that reads back as the same
// value, ".0" on whole numbers, an exponent below 1e-4 and from 1e16 on.
std::string float_repr(double value);

// Truth as `if value:` has it for the value read back: null, false, 0, "", [] and {}
// are false; an integer beyond 64 bits (kept as its digits) is never zero.
bool truthy(const Json& value);

struct DumpOptions {
  int indent = 2;             // < 0: one line with ", " and ": " separators
  bool ensure_ascii = false;  // true: every non-ASCII character as \uXXXX
};

// json.dumps(value, indent=..., ensure_ascii=...)
std::string dumps(const Json& value, const DumpOptions& options = {});

// Parses a JSON text from outside. Nesting deeper than `max_depth` is refused (deep
// values would exhaust the stack of whatever walks them later). nullopt with the reason
// in `error` when the text is not such JSON.
inline constexpr int kMaxDepth = 64;
std::optional<Json> parse_bounded(std::string_view text, std::string& error, int max_depth = kMaxDepth);

// The same reading, for callers that take nlohmann's own parse_error (thrown) for a
// text that is not JSON: nullopt when it is nested deeper than `max_depth`. A value
// counts as deeper when more than `max_depth` arrays and objects hold it.
std::optional<Json> parse_within_depth(std::string_view text, int max_depth);

}  // namespace corvane::json_text
