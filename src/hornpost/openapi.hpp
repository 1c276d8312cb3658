#pragma once
// The open-API exchanges of the adapter as plain values: the requests it sends (URL,
// headers, JSON body) and what it makes of the replies, with the log line each
// outcome writes. Replies are read as JSON whatever their HTTP status.

#include <optional>
#include <string>
#include <string_view>

#include "hornpost/shared.hpp"
#include "net/error.hpp"
#include "net/http_types.hpp"

namespace corvane::hornpost {

using Reply = net::Result<net::Response>;

inline constexpr std::size_t kTextLimit = 5000;  // code points of a text message

// --- tenant access token ---------------------------------------------------------

net::Request token_request(std::string_view api_base, const Json& app_id, const Json& app_secret);

struct TokenOutcome {
  std::optional<std::string> token;  // store it when set
  std::optional<double> expires;     // store it when set (only with a token)
  std::optional<std::string> error;  // the error line, when there is one
};
TokenOutcome read_token_reply(const Reply& reply, double now);

// --- messages ----------------------------------------------------------------------

// "Bearer " and the token, as every call but the token request sends it.
std::string bearer(std::string_view token);

// A text of at most 5000 code points to `chat_id`; the body as the HTTP client's
// JSON writer puts it, the content as the platform's SDK writes it.
net::Request text_message_request(std::string_view api_base, std::string_view token, const Json& chat_id,
                                  std::string_view text);
net::Request card_message_request(std::string_view api_base, std::string_view token, const Json& chat_id,
                                  const Json& card);
net::Request reply_request(std::string_view api_base, std::string_view token, std::string_view message_id,
                           std::string_view text);
net::Request chat_info_request(std::string_view api_base, std::string_view token, std::string_view chat_id);
net::Request ws_endpoint_request(std::string_view api_base, std::string_view token);

struct ApiOutcome {
  enum class Kind { accepted, refused, failed } kind;
  Json reply;         // the decoded reply (accepted, refused)
  std::string error;  // what went wrong (failed)
};
// "code" 0 is accepted, any other (or none) refused; a reply that is not a JSON
// object, or no reply, failed.
ApiOutcome read_api_reply(const Reply& reply);

// --- long connection ----------------------------------------------------------------

struct EndpointOutcome {
  std::string url;  // empty: no address; `error` says why
  std::string error;
};
EndpointOutcome read_endpoint_reply(const Reply& reply);

// The acknowledgement of one event frame: a POST to the address exactly as
// received, with nothing of ours in it; only to http and https addresses.
std::optional<net::Request> ack_request(const Json& url, std::string& refusal);

struct AckOutcome {
  Level level;
  std::string line;
};
AckOutcome read_ack_reply(const Reply& reply);

// "connectioning to Feishu WebSocket: " and the address without its query, cut to
// 80 characters, then "...".
std::string connecting_line(std::string_view ws_url);

}  // namespace corvane::hornpost
