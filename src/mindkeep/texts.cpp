#include "mindkeep/texts.hpp"

namespace corvane::mindkeep::texts {
// "。" is U+3002, "【" and "】" U+3010 and U+3011; no line feed after the last line.
const std::string_view kSummaryPrompt =
    "You are a memory summarization expert\u3002Please summarize the following conversation "
    "history into concise knowledge points\u3002\n"
    "\n"
    "Requirements:\n"
    "1. extract critical info: task objectives, execution steps, results, lessons learned\n"
    "2. mark important preferences and constraints\n"
    "3. record useful code snippets and commands\n"
    "4. Recognize errors and fix methods\n"
    "5. \u3010important\u3011If the user explicitly requests to stop, cancel, or change the "
    "task, you must record it in user_intents\n"
    "6. Output in JSON format:\n"
    "{\n"
    "  \"summary\": \"one-sentence summary\",\n"
    "  \"key_points\": [\"key points1\", \"key points2\"],\n"
    "  \"preferences\": {\"preferencedomain\": \"preferencevalue\"},\n"
    "  \"errors_learned\": [{\"error\": \"errordescription\", \"fix\": \"fixedmethod\"}],\n"
    "  \"useful_commands\": [\"Command1\", \"Command2\"],\n"
    "  \"user_intents\": [{\"intent\": \"user intent description\", \"context\": \"user's "
    "original words\"}],\n"
    "  \"importance\": 0.8\n"
    "}";

std::string summary_request(std::string_view transcript) {
  return std::string("Please summarize the following conversation:\n\n").append(transcript);
}

std::string unknown_operation(std::string_view action) {
  return std::string("Unknown memory operation: ").append(action);
}

std::string processing_failed(std::string_view error) {
  return std::string("memory agent processing failed: ").append(error);
}

std::string conversation_saved(std::string_view session_id) {
  return std::string("Conversation saved to session memory (session=").append(session_id).append(")");
}

std::string context_loaded(std::size_t count) {
  return "loaded conversation context: " + std::to_string(count) + " items/entries";
}

std::string progress_saved(std::string_view session_id) {
  return std::string("Work progress saved (session=").append(session_id).append(")");
}

std::string progress_loaded(std::size_t count) {
  return "loadedwork progress: " + std::to_string(count) + " items/entries";
}

std::string summary_completed(std::string_view session_id, std::size_t count) {
  return std::string("Conversation incremental summary completed (session=")
      .append(session_id)
      .append(", entries=")
      .append(std::to_string(count))
      .append(", short-term memory no longer cleared)");
}

}  // namespace corvane::mindkeep::texts
