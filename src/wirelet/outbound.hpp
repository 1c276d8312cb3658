#pragma once
// What the adapter sends to each service, as JSON bodies, and what it makes of the
// replies. Texts are UTF-8; cuts count code points, as the services' own SDKs do,
// and the group robot's byte limits are kept on top of that.

#include <cstddef>
#include <string>
#include <string_view>

#include "chat/json_rules.hpp"

namespace corvane::wirelet {

using chat::Json;

inline constexpr std::size_t kWxPusherTextLimit = 5000;  // code points
inline constexpr std::size_t kWebhookTextLimit = 4096;   // code points
// The group robot refuses content whose UTF-8 form is longer than these.
inline constexpr std::size_t kWebhookTextBytes = 2048;
inline constexpr std::size_t kWebhookMarkdownBytes = 4096;

// WxPusher's send-message body. A text message (contenttype 1) carries "topicIds"
// and, when `reply_to` counts as true, a "reference"; markdown (3) carries neither.
Json wxpusher_text_body(const Json& app_id, std::string_view text, const Json& user_id, const Json& reply_to);
Json wxpusher_markdown_body(const Json& app_id, std::string_view text, const Json& user_id);

// The bridge's send body: "to" the user (or the chat when there is no user); in a
// group, "to" the user and "room" the chat. The text goes whole.
Json bridge_body(const Json& chat_id, const Json& user_id, const Json& text, bool group);

// The group robot's body: "text" (mentioning `user_id` when it counts as true) or
// "markdown" (mentioning nobody), the content cut to fit both limits of its type.
Json webhook_body(bool markdown, std::string_view text, const Json& user_id);
std::string_view webhook_content(bool markdown, std::string_view text);

struct ReplyOutcome {
  enum class Kind { accepted, refused, failed } kind;
  std::string detail;  // refused: the reply (or the HTTP status) for a log line; failed: why
};

// Replies are read as JSON whatever their HTTP status, but for the bridge's.
ReplyOutcome read_wxpusher_reply(std::string_view body);  // "code" 1000
ReplyOutcome read_webhook_reply(std::string_view body);   // "errcode" 0
// Status 200 and then "code" 0 (the default) or a true "success" (the default).
ReplyOutcome read_bridge_reply(int status, std::string_view body);

}  // namespace corvane::wirelet
