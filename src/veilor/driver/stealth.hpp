#pragma once
// What makes a driven Chromium look like a person's: the script put into every new
// document before the page's own, and the user agent without its headless marks.

#include <string>

#include <nlohmann/json.hpp>

namespace corvane::veilor::driver {

// Runs in the main world of every document, before the page's scripts.
const std::string& stealth_script();
// Runs in every worker before its own script (WebGL on OffscreenCanvas); with a
// `user_agent`, the worker reports that agent (for workers whose agent text was fixed
// before any override could reach them).
std::string worker_stealth_script(const std::string& user_agent);

// An expression (a promise) answering the browser's own navigator facts: platform,
// userAgentData brands and high-entropy values, for an override that matches them.
const std::string& native_agent_expression();

// The user agent with "HeadlessChrome" written as "Chrome".
std::string clean_user_agent(const std::string& user_agent);

// Emulation.setUserAgentOverride (or Network.) parameters: the clean agent, the
// languages, and the browser's own client hints from `native` (the value of
// native_agent_expression) with any headless mark cleaned. Without `native` (null),
// only the agent and the languages.
nlohmann::json user_agent_override(const std::string& clean_agent, const nlohmann::json& native,
                                   const std::string& accept_language);

}  // namespace corvane::veilor::driver
