#pragma once
// What "admin-api" says: its declaration, its answers and its log lines.

#include <string>
#include <string_view>

namespace corvane::helmcall::texts {

inline constexpr std::string_view kLoggerName = "corvane.skills.admin_api";
inline constexpr std::string_view kClassDoc = "Admin API tool — Directly call Corvane admin interface";
inline constexpr std::string_view kName = "admin-api";
inline constexpr std::string_view kCategory = "admin";
inline constexpr std::string_view kDescription =
    "Call Corvane Admin API，Implement all admin management operations。Supports agent management, "
    "model configuration, department management, permission management, system configuration, "
    "workflow management, etc.。Parameters: method(HTTP method), path(API path), body(request "
    "body), query(query parameters)";
inline constexpr std::string_view kMethodDescription = "HTTP Method: GET, POST, PUT, DELETE";
inline constexpr std::string_view kPathDescription = "API path, e.g. /api/agents, /api/models, /api/config/set";
inline constexpr std::string_view kBodyDescription = "Request body（JSON object, used for POST/PUT）";
inline constexpr std::string_view kQueryDescription = "Query parameters（JSON object, optional）";
inline constexpr std::string_view kBaseUrlDoc = "Fetch API server base URL";
inline constexpr std::string_view kSensitiveDoc = "Determine if path needs API token attached";

inline constexpr std::string_view kNoPath = "API path not specified";
inline constexpr std::string_view kNotApi = "API path must start with /api/";
inline constexpr std::string_view kBlocked = "Forbidden to call sensitive interface: ";
inline constexpr std::string_view kBadMethod = "Invalid HTTP method: ";
inline constexpr std::string_view kCallFailed = "API call exception: ";
inline constexpr std::string_view kCallFailedLog = "admin-api call failed: ";
inline constexpr std::string_view kPrecheckLog = "Agent count pre-check failed: ";

// "Agent count limit reached (5/5). Cannot create more agents. Maximum 5 agents allowed.",
// from the figures' text forms.
std::string agent_limit(std::string_view count, std::string_view max_agents);

// Creating an agent is refused when the count cannot be learnt.
std::string precheck_failed(std::string_view why);

}  // namespace corvane::helmcall::texts
