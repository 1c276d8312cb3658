#pragma once
// The two ways events arrive, read the same way: a frame of the long connection and
// a webhook callback body. Both mark message events in one de-duplication map and
// say what the adapter must start; the adapter starts it.

#include <optional>
#include <string>
#include <string_view>

#include "hornpost/shared.hpp"

namespace corvane::hornpost {

inline constexpr std::string_view kMessageEvent = "im.message.receive_v1";

// A message event to hand to the host, under its de-duplication key.
struct Delivery {
  Json event;
  std::string key;
};

struct FrameOutcome {
  std::optional<Json> ack_url;         // start an acknowledgement to this (first)
  std::optional<Delivery> deliver;     // then start processing this
  std::optional<std::string> failure;  // then give the connection up with this
};

struct WebhookOutcome {
  Json reply;                       // the JSON object to answer with
  std::optional<Delivery> deliver;  // start processing this; the reply does not wait
};

// A callback body as the I/O thread reads it, before the loop sees it. The token
// travels inside the body, so the body is parsed first; a URL verification needs
// nothing of the adapter and is answered from here.
struct WebhookRead {
  std::optional<Json> challenge_reply;  // answer this at once
  Json body;                            // the parsed object, otherwise
  std::optional<std::string> failure;   // why the body cannot be read
};

// Any thread.
WebhookRead read_webhook(std::string_view body);

class Inbound {
 public:
  EventDedup& dedup() { return dedup_; }

  // One decoded frame; `now` is the wall clock.
  FrameOutcome on_frame(const Json& frame, double now, Log& log);

  // One callback body, read. The token is checked (in constant time) only when
  // `verification_token` is not empty.
  WebhookOutcome on_webhook(WebhookRead read, std::string_view verification_token, double now, Log& log);
  // Both steps at once, for callers on one thread.
  WebhookOutcome on_webhook(std::string_view body, std::string_view verification_token, double now, Log& log) {
    return on_webhook(read_webhook(body), verification_token, now, log);
  }

 private:
  // Test, then mark; nothing in between can let a second delivery through.
  std::optional<Delivery> accept(Json event, const Json& event_id, double now, Log* duplicates);

  EventDedup dedup_;
};

}  // namespace corvane::hornpost
