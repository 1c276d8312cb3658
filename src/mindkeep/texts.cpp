#include "mindkeep/texts.hpp"

namespace corvane::mindkeep::texts {
namespace {

template <class... Texts>
std::string join(const Texts&... parts) {
  std::string out;
  out.reserve((std::string_view(parts).size() + ...));
  (out.append(std::string_view(parts)), ...);
  return out;
}

}  // namespace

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
  return join("Please summarize the following conversation:\n\n", transcript);
}

std::string unknown_operation(std::string_view action) {
  return join("Unknown memory operation: ", action);
}

std::string processing_failed(std::string_view error) {
  return join("memory agent processing failed: ", error);
}

std::string conversation_saved(std::string_view session_id) {
  return join("Conversation saved to session memory (session=", session_id, ")");
}

std::string context_loaded(std::size_t count) {
  return join("loaded conversation context: ", std::to_string(count), " items/entries");
}

std::string progress_saved(std::string_view session_id) {
  return join("Work progress saved (session=", session_id, ")");
}

std::string progress_loaded(std::size_t count) {
  return join("loadedwork progress: ", std::to_string(count), " items/entries");
}

std::string summary_completed(std::string_view session_id, std::size_t count) {
  return join("Conversation incremental summary completed (session=", session_id,
              ", entries=", std::to_string(count), ", short-term memory no longer cleared)");
}

}  // namespace corvane::mindkeep::texts
