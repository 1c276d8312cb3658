#pragma once
// Small facts about the machine that the start-up decision asks for.

#include <cstdint>
#include <string>

namespace corvane::veilor::chrome {

// Whether something accepts TCP connections on host:port. `host` is a numeric
// address (or "localhost"); no name is looked up. Waits at most `timeout_ms`.
bool port_in_use(std::uint16_t port, const std::string& host, int timeout_ms = 500);

// True when `path` is a regular file whose first 2048 characters (undecodable bytes
// replaced) begin with "#!" or "/*" and mention snap. Never fails.
bool is_snap_wrapper(const std::string& path);

// True when the file exists, is regular and is executable by us.
bool is_executable_file(const std::string& path);

}  // namespace corvane::veilor::chrome
