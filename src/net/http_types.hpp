#pragma once
// HTTP requests and responses as plain values, shared by the client and the server.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::net {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

bool same_header_name(std::string_view a, std::string_view b);
// The first header of that name (names compare without regard to case).
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

struct Request {
  std::string method = "GET";
  std::string url;  // absolute http:// or https:// address
  Headers headers;  // replace the client's defaults of the same name
  std::string body;
  // The whole exchange, connecting included; unset: the client's own time-out.
  std::optional<std::chrono::milliseconds> timeout;
};

struct Response {
  int status = 0;
  std::string reason;
  Headers headers;
  std::string body;

  std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
};

}  // namespace corvane::net
