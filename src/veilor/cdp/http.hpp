#pragma once
// The browser's HTTP endpoint on the loopback address: /json/version.

#include <chrono>
#include <cstdint>
#include <string>

namespace corvane::veilor::cdp {

struct VersionInfo {
  std::string browser;  // "Chrome/124.0.6367.60", "HeadlessChrome/..."
  std::string protocol_version;
  std::string user_agent;
  std::string ws_url;   // webSocketDebuggerUrl
  std::string ws_path;  // its path, "/devtools/browser/<id>"
};

// GET http://127.0.0.1:<port>/json/version. Throws cdp::Error when nothing answers
// in time, the answer is not a DevTools version record, or its WebSocket address
// points anywhere but the loopback port asked.
VersionInfo get_version(std::uint16_t port, std::chrono::milliseconds timeout);

// Reads a /json/version answer got from `port`; the same checks as get_version.
VersionInfo parse_version(const std::string& body, std::uint16_t port);

// A small GET on the loopback address; the body, at most `max_body` bytes.
std::string http_get_local(std::uint16_t port, const std::string& target, std::chrono::milliseconds timeout,
                           std::size_t max_body = 1u << 20);

// Splits "ws://127.0.0.1:9222/devtools/browser/x" into port and path; only loopback
// hosts are accepted. Answers false for anything else.
bool split_local_ws_url(const std::string& url, std::uint16_t& port, std::string& path);

}  // namespace corvane::veilor::cdp
