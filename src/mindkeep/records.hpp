#pragma once
// What the agent files: which messages and values make a record, and the record's
// texts. Values arrive here as their text forms; the binding makes them.

#include <optional>
#include <string>
#include <string_view>

namespace corvane::mindkeep {

namespace importance {
inline constexpr double kProgress = 0.7;
inline constexpr double kPreference = 0.7;
inline constexpr double kInsight = 0.6;
inline constexpr double kIntent = 0.9;
}  // namespace importance

// Conversation entries: only these roles are kept, under "conv_" and the role.
bool is_conversation_role(std::string_view role);
std::string conversation_key(std::string_view role);

struct PreferenceRecord {
  std::string content;  // "name: value"
  std::string summary;  // "name=value"
};

// A preference asked for by a request. `name` and `value` are the texts of the request's
// values, none when a value is missing or null. A value that is 0, false or empty is a
// value like any other: a user may well prefer "off"; only a missing value or an empty
// name files nothing.
std::optional<PreferenceRecord> requested_preference(std::optional<std::string_view> name,
                                                     std::optional<std::string_view> value);

// A preference out of a conversation digest: "name: value".
std::string digest_preference(std::string_view name, std::string_view value);

// An error pattern is filed only for an error that says something; its fix may be empty.
bool files_error_pattern(std::optional<std::string_view> error);

}  // namespace corvane::mindkeep
