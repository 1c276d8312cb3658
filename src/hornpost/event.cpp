#include "hornpost/event.hpp"

#include "common/utf8.hpp"

namespace corvane::hornpost {
namespace {

const Json kTextType = Json("text");
const Json kNoContent = Json("{}");
const Json kDirectChat = Json("p2p");

EventReading failed(std::string why) { return {EventReading::Kind::failed, {}, std::move(why)}; }

}  // namespace

std::string extract_post_text(const Json& post) {
  try {
    const Json& title = member(post, "title", kEmptyText, "rich text");
    const Json& content = member(post, "content", kEmptyArray, "rich text");
    // Objects walk their keys and texts their characters: neither holds runs.
    if (!content.is_array() && !content.is_object() && !content.is_string()) {
      return std::string(kRichTextFallback);
    }
    std::string joined;
    auto collect = [&](const Json& run) {
      if (!run.is_object()) return true;
      auto tag = run.find("tag");
      if (tag == run.end() || *tag != "text") return true;
      const Json& text = member(run, "text", kEmptyText, "run");
      if (!text.is_string()) return false;
      joined += text.get_ref<const std::string&>();
      return true;
    };
    if (content.is_array()) {
      for (const Json& element : content) {
        if (element.is_array()) {
          for (const Json& run : element) {
            if (!collect(run)) return std::string(kRichTextFallback);
          }
        } else if (!collect(element)) {
          return std::string(kRichTextFallback);
        }
      }
    }
    if (!truthy(title)) return joined;
    return text_of(title) + "\n" + joined;
  } catch (const ShapeError&) {
    return std::string(kRichTextFallback);
  }
}

EventReading read_message_event(const Json& event, const Json& app_id) {
  try {
    const Json& sender = member(event, "sender", kEmptyObject, "event");
    const Json& sender_id = member(sender, "sender_id", kEmptyObject, "sender");
    const Json& user_id = member(sender_id, "user_id", kEmptyText, "sender_id");
    const Json& union_id = member(sender_id, "union_id", kEmptyText, "sender_id");
    const Json& message = member(event, "message", kEmptyObject, "event");
    const Json& chat_id = member(message, "chat_id", kEmptyText, "message");
    const Json& message_id = member(message, "message_id", kEmptyText, "message");
    // The platform names the type "message_type"; "msg_type" is read where it is absent.
    auto named = message.find("message_type");
    const Json& msg_type = named != message.end() ? *named : member(message, "msg_type", kTextType, "message");
    const Json& content = member(message, "content", kNoContent, "message");
    if (!content.is_string()) return failed("message content is not text");
    const std::string& content_text = content.get_ref<const std::string&>();

    // The text member of the decoded content, or the content itself when it is not JSON.
    std::string why;
    const std::optional<Json> decoded = parse_json(content_text, why);
    const Json first = decoded ? member(*decoded, "text", kEmptyText, "message content") : content;

    Json text;
    if (msg_type == "text") {
      text = first;
    } else if (msg_type == "post") {
      text = decoded && decoded->is_object() ? extract_post_text(*decoded) : std::string(kRichTextFallback);
    } else {
      return {EventReading::Kind::other_type, {}, "ignore non-text message type: " + text_of(msg_type)};
    }
    if (user_id == app_id) return {EventReading::Kind::own_message, {}, ""};
    if (!text.is_string()) return failed("message text is not text");

    EventReading out{EventReading::Kind::deliver, {}, ""};
    ChatFields& f = out.fields;
    f.chat_id = chat_id;
    f.user_id = user_id;
    f.username = truthy(union_id) ? union_id : user_id;
    f.text = std::string(utf8::trim(text.get_ref<const std::string&>()));
    f.is_group = member(message, "chat_type", kDirectChat, "message") == "group";
    f.reply_to = message_id;
    f.msg_type = msg_type;
    return out;
  } catch (const ShapeError& e) {
    return failed(e.what());
  }
}

}  // namespace corvane::hornpost
