#pragma once
// What makes a driven Chromium look like a person's: the script put into every new
// document before the page's own, and the user agent without its headless marks.

#include <string>

#include <nlohmann/json.hpp>

namespace corvane::veilor::driver {

// Runs in the main world of every document, before the page's scripts.
const std::string& stealth_script();

// The user agent with "HeadlessChrome" written as "Chrome".
std::string clean_user_agent(const std::string& user_agent);

// Emulation.setUserAgentOverride parameters: the clean agent, the languages, and
// client hints whose brands match it (no "HeadlessChrome" brand either).
nlohmann::json user_agent_override(const std::string& clean_agent, const std::string& platform,
                                   const std::string& accept_language);

}  // namespace corvane::veilor::driver
