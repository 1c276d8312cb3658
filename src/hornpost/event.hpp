#pragma once
// One inbound message event, read into what the host's chat record takes: text and
// rich-text ("post") messages become plain text; other types, and the adapter's own
// messages, are passed over.

#include <string>
#include <string_view>

#include "hornpost/shared.hpp"

namespace corvane::hornpost {

struct ChatFields {
  Json chat_id;
  Json user_id;
  Json username;     // the union id when it is set, else the user id
  std::string text;  // white space removed at both ends
  bool is_group = false;
  Json reply_to;  // the message id
  Json msg_type;
};

struct EventReading {
  enum class Kind {
    deliver,      // `fields` go to the host
    other_type,   // `detail`: the debug line to write
    own_message,  // sent by the adapter's own app: dropped without a word
    failed,       // `detail`: what went wrong
  };
  Kind kind;
  ChatFields fields;
  std::string detail;
};

// `app_id` is the adapter's application id as the host gave it.
EventReading read_message_event(const Json& event, const Json& app_id);

inline constexpr std::string_view kRichTextFallback = "[Rich text message]";

// The plain text of a decoded rich-text body: the title and a line break (when there
// is a title), then every text run joined with nothing between; the fallback text
// when the body cannot be walked.
std::string extract_post_text(const Json& post);

}  // namespace corvane::hornpost
