#include "mindkeep/records.hpp"

#include "mindkeep/texts.hpp"

namespace corvane::mindkeep {

bool is_conversation_role(std::string_view role) {
  return role == "user" || role == "assistant" || role == "system" || role == "tool";
}

std::string conversation_key(std::string_view role) {
  std::string key(texts::kConversationKeyPrefix);
  key += role;
  return key;
}

std::optional<PreferenceRecord> requested_preference(std::optional<std::string_view> name,
                                                     std::optional<std::string_view> value) {
  if (!name || name->empty() || !value) return std::nullopt;
  PreferenceRecord record;
  record.content.append(*name).append(": ").append(*value);
  record.summary.append(*name).append("=").append(*value);
  return record;
}

std::string digest_preference(std::string_view name, std::string_view value) {
  std::string content(name);
  content.append(": ").append(value);
  return content;
}

bool files_error_pattern(std::optional<std::string_view> error) { return error && !error->empty(); }

}  // namespace corvane::mindkeep
