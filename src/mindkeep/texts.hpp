#pragma once
// Every text the memory agent shows the host, the model or its log, and the names of
// the records and working-memory entries it files. Texts are UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::mindkeep::texts {

inline constexpr std::string_view kAgentName = "mindkeep";
inline constexpr std::string_view kAgentDescription =
    "Professional agent responsible for memory management and knowledge retrieval";
inline constexpr std::string_view kLoggerName = "corvane.agent.memory";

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
inline constexpr std::string_view kConversationTooShort =
    "Conversation too short, no summarization needed";
inline constexpr std::string_view kTranscriptTooShort =
    "filtered conversation too short, no summarization needed";
inline constexpr std::string_view kSummaryIsRecent =
    "summary already exists within 5 minutes, skipping duplicate summarization";

// --- store sessions and keys -----------------------------------------------------------
inline constexpr std::string_view kGlobalSession = "global";
inline constexpr std::string_view kPreferenceKey = "user_pref";
inline constexpr std::string_view kInsightKey = "conversation_insight";
inline constexpr std::string_view kSummaryKey = "conversation_summary";
inline constexpr std::string_view kTaskStatusKey = "task_status";
inline constexpr std::string_view kConversationKeyPrefix = "conv_";
inline constexpr std::string_view kNewestFirst = "created_at DESC";
inline constexpr std::string_view kHybridMode = "hybrid";

// --- request values (metadata) ----------------------------------------------------------
inline constexpr std::string_view kActionKey = "memory_action";

// --- working-memory entries --------------------------------------------------------------
inline constexpr std::string_view kDefaultTaskStatus = "in progress";

}  // namespace corvane::mindkeep::texts
