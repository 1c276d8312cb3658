#pragma once
// The rules around an administration call, on paths as the server will route them:
// which are refused, which carry the token, which create an agent.

#include <string>
#include <string_view>
#include <vector>

namespace corvane::helmcall {

// The path as the server routes it: the part before "?" or "#", percent-escapes
// decoded (up to three times over: proxies in front of the server may decode too),
// case folded, "\" read as "/", runs of "/" collapsed and "." and ".." segments
// removed. Bytes in, bytes out. Servers differ in case and in "\": the routed form
// takes the reading that reaches most routes, so a refusal holds for every server.
std::string routed_path(std::string_view path);

// `routed` equals one of `entries` or lies below one ("/api/shutdown/now"), the
// entries compared without case as the routed form is.
bool matches_any(std::string_view routed, const std::vector<std::string>& entries);

// A routed path still under "/api/".
bool under_api(std::string_view routed);

// POST to the agent collection, however the path is spelled ("/api/agents/",
// "/api//agents", "/api/agents?x=1").
bool creates_agent(std::string_view method, std::string_view routed);

// The request's total time-out in seconds: uploads may take longer.
int timeout_seconds(std::string_view path);

// Whether the token may travel to `host` (as a URL names it, lower case, IPv6 without
// brackets): a loopback address, or a host the setting lists (comma-separated).
bool token_may_go_to(std::string_view host, std::string_view allowed_hosts);

}  // namespace corvane::helmcall
