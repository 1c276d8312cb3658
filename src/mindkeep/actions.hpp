#pragma once
// The nine actions a request can name, and the fixed amounts they ask the store for.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace corvane::mindkeep {

enum class Action {
  save_conversation,
  get_context,
  save_progress,
  get_progress,
  search,
  summarize,
  record_error,
  save_preference,
  get_relevant,
};

struct ActionName {
  Action action;
  std::string_view name;    // the request's memory_action
  std::string_view method;  // the agent's coroutine that carries it out
};

// In the order the dispatch tries them.
inline constexpr std::array<ActionName, 9> kActions{{
    {Action::save_conversation, "save_conversation", "_save_conversation"},
    {Action::get_context, "get_context", "_get_context"},
    {Action::save_progress, "save_progress", "_save_progress"},
    {Action::get_progress, "get_progress", "_get_progress"},
    {Action::search, "search", "_search"},
    {Action::summarize, "summarize", "_summarize"},
    {Action::record_error, "record_error", "_record_error"},
    {Action::save_preference, "save_preference", "_save_preference"},
    {Action::get_relevant, "get_relevant", "_get_relevant"},
}};

// Exact text equality: "Search" names no action.
std::optional<ActionName> action_named(std::string_view name);

namespace limits {
inline constexpr int kConversationEntries = 50;  // get_context
inline constexpr int kProgressEntries = 100;     // get_progress
inline constexpr int kSearchResults = 10;        // search, when the request names none
inline constexpr std::size_t kSearchContentChars = 2000;
inline constexpr int kRelatedMemories = 5;  // get_relevant
inline constexpr int kLessons = 3;          // get_relevant
inline constexpr std::size_t kPreferencesShown = 5;
inline constexpr int kRecallResults = 5;  // recall_memory's default
}  // namespace limits

}  // namespace corvane::mindkeep
