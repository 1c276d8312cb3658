#pragma once
// The two callback servers' requests, read: a WxPusher callback (signed with the
// callback secret) and a bridge callback (with a bearer token) in one of three
// layouts. Both test and mark message ids in one de-duplication map and say what
// to answer and which message to hand to the host; the adapter hands it on.

#include <optional>
#include <string>
#include <string_view>

#include "chat/dedup.hpp"
#include "chat/json_rules.hpp"
#include "chat/log.hpp"

namespace corvane::wirelet {

using chat::Json;

// A message for the host's ChatMessage; `platform` is the adapter's.
struct Message {
  Json chat_id;
  Json user_id;
  Json username;
  std::string text;  // trimmed
  bool is_group = false;
  std::optional<Json> reply_to;  // unset: the record's default
  Json raw_data;
  std::string key;  // its de-duplication key: forget it when the handing on fails
};

struct CallbackOutcome {
  Json reply;                      // the JSON object to answer with (status 200)
  std::optional<Message> deliver;  // hand this on; the reply does not wait for it
};

// A callback as the I/O thread reads it, before the loop sees it: the secret that
// travels beside the body (a header) is checked first, so a refused body is never
// parsed; then the body is parsed and read. What needs the adapter's state (the
// de-duplication map, the log) is left to the loop.
struct CallbackRead {
  enum class Kind {
    refused,  // the secret is missing or wrong
    failed,   // the body cannot be read: `detail` says why
    answer,   // answer `reply`, nothing more
    message,  // a message: test and mark its id, then hand it on
  } kind = Kind::answer;
  Json reply;
  std::string detail;
  std::optional<std::string> debug;  // a line to log at debug level first
  Message message;
  // Raised once the message's id has passed the duplicate test (a bridge text that is
  // not a text).
  std::optional<std::string> text_error;
};

// Any thread. `signature` is the request's "signature" header.
CallbackRead read_wxpusher(std::string_view body, std::optional<std::string_view> signature, std::string_view secret);
// Any thread. The "Authorization" header is checked only when `token` is not empty.
CallbackRead read_bridge(std::string_view body, std::optional<std::string_view> authorization, std::string_view token);
// Any thread: a bridge body's layout and fields. Throws ShapeError on a body it
// cannot read.
CallbackRead read_bridge_body(Json body);

// Lower-case hexadecimal SHA-1 of `body` followed by `secret`.
std::string wxpusher_sign(std::string_view body, std::string_view secret);

class Inbound {
 public:
  chat::EventDedup& dedup() { return dedup_; }

  // Test, then mark, with nothing between: of two deliveries of one id only the
  // first passes. The empty key is never a duplicate and never kept.
  bool is_duplicate(const std::string& key) const { return dedup_.is_duplicate(key); }
  void mark(const std::string& key, double now) { dedup_.mark(key, now, now); }

  // POST /wxpusher/callback, read, on the loop.
  CallbackOutcome on_wxpusher(CallbackRead read, double now, chat::Log& log);
  // POST /wechat/callback, read, on the loop.
  CallbackOutcome on_bridge(CallbackRead read, double now, chat::Log& log);

  // Both steps at once, for callers on one thread.
  CallbackOutcome on_wxpusher(std::string_view body, std::optional<std::string_view> signature, std::string_view secret,
                              double now, chat::Log& log) {
    return on_wxpusher(read_wxpusher(body, signature, secret), now, log);
  }
  CallbackOutcome on_bridge(std::string_view body, std::optional<std::string_view> authorization,
                            std::string_view token, double now, chat::Log& log) {
    return on_bridge(read_bridge(body, authorization, token), now, log);
  }

  // One bridge body: the message, or nullopt for a body in no known layout (logged at
  // debug) and for a duplicate. Throws ShapeError on a body it cannot read.
  std::optional<Message> parse_bridge(const Json& body, double now, chat::Log& log) {
    return accept_bridge(read_bridge_body(body), now, log);
  }
  // The loop's half of parse_bridge.
  std::optional<Message> accept_bridge(CallbackRead read, double now, chat::Log& log);

 private:
  chat::EventDedup dedup_;
};

}  // namespace corvane::wirelet
