#pragma once
// JSON text written exactly as the host interpreter's json.dumps writes it, so that
// outputs the host or a test compares byte for byte come out the same.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::json_text {

using Json = nlohmann::ordered_json;

// The interpreter's repr() of a float: shortest text that reads back as the same
// value, ".0" on whole numbers, an exponent below 1e-4 and from 1e16 on.
std::string float_repr(double value);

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
std::optional<Json> parse_bounded(std::string_view text, std::string& error,
                                  int max_depth = kMaxDepth);

}  // namespace corvane::json_text
