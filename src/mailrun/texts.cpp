#include "mailrun/texts.hpp"

#include "common/utf8.hpp"

namespace corvane::mailrun::texts {
namespace {

// Joins the texts in one allocation.
template <class... Texts>
std::string join(const Texts&... parts) {
  std::string out;
  out.reserve((std::string_view(parts).size() + ...));
  (out.append(std::string_view(parts)), ...);
  return out;
}

std::string_view preview(std::string_view text) { return utf8::prefix(text, kLogPreviewChars); }

constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";  // U+FF1A

}  // namespace

std::string duplicate_ignored(std::string_view agent_path, std::string_view msg_id) {
  return join("[MessageQueue] ", agent_path, " ignoring duplicate message: ", msg_id);
}

std::string message_received(std::string_view agent_path, std::string_view type, std::string_view priority,
                             std::string_view from, std::size_t queue_length) {
  const std::string length = std::to_string(queue_length);
  return join("[Message queue] ", agent_path, " received new message: type=", type, ", priority=", priority,
              ", from=", from, ", QueueLength=", length);
}

std::string_view sender_shown(std::string_view sender_name, std::string_view sender_id) {
  return sender_name.empty() ? sender_id : sender_name;
}

std::string interrupt_set(std::string_view agent_path, std::string_view decision) {
  return join("[MessageQueue] ", agent_path, " set interrupt: ", decision);
}

std::string resume_point_saved(std::string_view agent_path, std::string_view session_id,
                               std::string_view task_summary) {
  return join("[Resume point] ", agent_path, " Save resume point: session=", session_id,
              ", summary=", preview(task_summary), "...");
}

std::string idle_queues_cleaned(std::size_t count) {
  return join("MessageQueueManager: cleaned ", std::to_string(count), " idle queues");
}

std::string bus_created(std::string_view group_id) {
  return join("[GroupChatBus] Created group message bus: group_id=", group_id);
}

std::string member_registered(std::string_view display_name, std::string_view agent_path) {
  return join("[GroupChatBus] Registered member: ", display_name, " (", agent_path, ")");
}

std::string bus_cleaned(std::string_view group_id) {
  return join("[GroupChatBus] Cleaned up group message bus: group_id=", group_id);
}

AgentBroadcast agent_broadcast(std::string_view broadcast_type, std::string_view display_name,
                               std::string_view content) {
  if (broadcast_type == "final_response") {
    return {Priority::normal, join("[Group chat] ", display_name, " replied: ", content)};
  }
  if (broadcast_type == "tool_result") {
    return {Priority::low, join("[Group chat] ", display_name, " ExecuteToolinvocation", kFullWidthColon, content)};
  }
  return {Priority::low, join("[Group chat] ", display_name, kFullWidthColon, content)};
}

std::string user_broadcast(std::string_view sender_name, std::string_view content) {
  return join("[Group chatnew message] ", sender_name, kFullWidthColon, content);
}

std::string agent_broadcast_sent(std::string_view display_name, std::size_t count, std::string_view broadcast_type,
                                 std::string_view content) {
  return join("[Group chatbus] Broadcast ", display_name, " message to ", std::to_string(count),
              " members (type=", broadcast_type, ", content=", preview(content), "...)");
}

std::string user_broadcast_sent(std::size_t count, std::string_view content) {
  return join("[Group chatbus] BroadcastUsermessage to ", std::to_string(count), " members: ", preview(content), "...");
}

std::string delivery_failed(std::string_view agent_path, std::string_view error) {
  return join("[Group chatbus] Failed to deliver message to ", agent_path, ": ", error);
}

}  // namespace corvane::mailrun::texts
