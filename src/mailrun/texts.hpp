#pragma once
// Every text this module writes: log lines of the queues, the registry and the group
// bus, and the texts the bus puts into members' queues. Texts are UTF-8; cuts count
// code points.

#include <cstddef>
#include <string>
#include <string_view>

#include "mailrun/priority.hpp"

namespace corvane::mailrun::texts {

// How much of a long text a log line shows.
constexpr std::size_t kLogPreviewChars = 80;

// --- queue ---------------------------------------------------------------------------
std::string duplicate_ignored(std::string_view agent_path, std::string_view msg_id);
std::string message_received(std::string_view agent_path, std::string_view type, std::string_view priority,
                             std::string_view from, std::size_t queue_length);
// Who a message is from, as the log shows it: the name, else the id.
std::string_view sender_shown(std::string_view sender_name, std::string_view sender_id);
std::string interrupt_set(std::string_view agent_path, std::string_view decision);
std::string resume_point_saved(std::string_view agent_path, std::string_view session_id, std::string_view task_summary);

// --- registry --------------------------------------------------------------------------
std::string idle_queues_cleaned(std::size_t count);

// --- group bus -------------------------------------------------------------------------
std::string bus_created(std::string_view group_id);
std::string member_registered(std::string_view display_name, std::string_view agent_path);
std::string bus_cleaned(std::string_view group_id);

struct AgentBroadcast {
  Priority priority;
  std::string text;
};
// By broadcast type: "final_response", "tool_result", anything else.
AgentBroadcast agent_broadcast(std::string_view broadcast_type, std::string_view display_name,
                               std::string_view content);
std::string user_broadcast(std::string_view sender_name, std::string_view content);

std::string agent_broadcast_sent(std::string_view display_name, std::size_t count, std::string_view broadcast_type,
                                 std::string_view content);
std::string user_broadcast_sent(std::size_t count, std::string_view content);
std::string delivery_failed(std::string_view agent_path, std::string_view error);

}  // namespace corvane::mailrun::texts
