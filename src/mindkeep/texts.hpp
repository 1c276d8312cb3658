#pragma once
// Every text the memory agent shows the host, the model or its log, and the names of
// the records and working-memory entries it files. Texts are UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::mindkeep::texts {

inline constexpr char kAgentName[] = "mindkeep";
inline constexpr char kAgentDescription[] =
    "Professional agent responsible for memory management and knowledge retrieval";
inline constexpr char kLoggerName[] = "corvane.agent.memory";

// The system message of the conversation-summary request.
extern const std::string_view kSummaryPrompt;
// The user message of that request: the instruction, an empty line, the transcript.
std::string summary_request(std::string_view transcript);

// --- log lines ---------------------------------------------------------------------
std::string unknown_operation(std::string_view action);
std::string processing_failed(std::string_view error);
std::string conversation_saved(std::string_view session_id);
std::string context_loaded(std::size_t count);
std::string progress_saved(std::string_view session_id);
std::string progress_loaded(std::size_t count);
std::string summary_completed(std::string_view session_id, std::size_t count);
inline constexpr char kConversationTooShort[] = "Conversation too short, no summarization needed";
inline constexpr char kTranscriptTooShort[] = "filtered conversation too short, no summarization needed";
inline constexpr char kSummaryIsRecent[] = "summary already exists within 5 minutes, skipping duplicate summarization";

// --- store sessions and keys -----------------------------------------------------------
inline constexpr char kGlobalSession[] = "global";
inline constexpr char kPreferenceKey[] = "user_pref";
inline constexpr char kInsightKey[] = "conversation_insight";
inline constexpr char kSummaryKey[] = "conversation_summary";
inline constexpr char kTaskStatusKey[] = "task_status";
inline constexpr char kConversationKeyPrefix[] = "conv_";
inline constexpr char kNewestFirst[] = "created_at DESC";
inline constexpr char kHybridMode[] = "hybrid";

// --- request values (metadata) ----------------------------------------------------------
inline constexpr char kActionKey[] = "memory_action";
inline constexpr char kProgressDataKey[] = "progress_data";
inline constexpr char kSearchQueryKey[] = "search_query";
inline constexpr char kSearchLimitKey[] = "search_limit";
inline constexpr char kErrorKey[] = "error";
inline constexpr char kFixKey[] = "fix";
inline constexpr char kPreferenceNameKey[] = "pref_key";
inline constexpr char kPreferenceValueKey[] = "pref_value";

// --- working-memory entries --------------------------------------------------------------
inline constexpr char kMemoryErrorKey[] = "memory_error";
inline constexpr char kConversationContextKey[] = "conversation_context";
inline constexpr char kTaskProgressKey[] = "task_progress";
inline constexpr char kSearchResultsKey[] = "search_results";
inline constexpr char kSummaryResultKey[] = "summary_result";
inline constexpr char kSummarizedCountKey[] = "summarized_count";
inline constexpr char kRelevantMemoriesKey[] = "relevant_memories";
inline constexpr char kMemoryContextKey[] = "memory_context_prompt";
inline constexpr char kDefaultTaskStatus[] = "in progress";

}  // namespace corvane::mindkeep::texts
