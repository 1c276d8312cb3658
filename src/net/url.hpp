#pragma once
// Absolute http, https, ws and wss addresses, read strictly: anything that could
// smuggle a second host, a header or a request line into what we send is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/percent.hpp"

namespace corvane::net {

struct Url {
  std::string scheme;  // lower case: "http", "https", "ws", "wss"
  std::string host;    // lower case; an IPv6 literal without its brackets
  std::uint16_t port = 0;
  std::string target;  // path and query as sent on the request line, never empty

  bool secure() const { return scheme == "https" || scheme == "wss"; }
  bool websocket() const { return scheme == "ws" || scheme == "wss"; }
  bool ipv6() const { return host.find(':') != std::string::npos; }
  // The Host header: the port is left out when it is the scheme's own.
  std::string host_header() const;
  // scheme://host:port, the key under which connections are kept for reuse.
  std::string origin() const;
};

// nullopt for anything that is not such an address; `why` then says what is wrong.
// Bytes of the path and query outside printable ASCII are percent-encoded; a
// fragment is dropped; user information ("user@host") is refused.
std::optional<Url> parse_url(std::string_view text, std::string* why = nullptr);

using corvane::percent_decode;
using corvane::percent_encode;

// The address without its query and fragment, for log lines: a query may carry a
// ticket or a key.
std::string without_query(std::string_view url);

}  // namespace corvane::net
