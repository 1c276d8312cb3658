#pragma once
// Absolute http, https, ws and wss addresses, read strictly: anything that could
// smuggle a second host, a header or a request line into what we send is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as %XX:
// one path segment or one query value that nothing in it can break out of.
std::string percent_encode(std::string_view text);

// %XX sequences back to their bytes; a "%" without two hexadecimal digits stays.
std::string percent_decode(std::string_view text);

// name=value pairs of an HTML form (application/x-www-form-urlencoded), joined by "&":
// each name and value as percent_encode gives it, but with a blank written "+", as
// the interpreter's urllib.parse.urlencode writes them.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

// The address without its query and fragment, for log lines: a query may carry a
// ticket or a key.
std::string without_query(std::string_view url);

}  // namespace corvane::net
