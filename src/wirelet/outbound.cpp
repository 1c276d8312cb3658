#include "wirelet/outbound.hpp"

#include "common/utf8.hpp"

namespace corvane::wirelet {
namespace {

Json uids(const Json& user_id) { return chat::truthy(user_id) ? Json::array({user_id}) : Json::array(); }

Json wxpusher_body(const Json& app_id, std::string_view text, int content_type, const Json& user_id) {
  return Json{{"apptoken", app_id},
              {"content", std::string(utf8::prefix(text, kWxPusherTextLimit))},
              {"contenttype", content_type},
              {"uids", uids(user_id)}};
}

// The decoded reply when it is a JSON object; else the outcome that says why not.
ReplyOutcome decode(std::string_view body, Json& out) {
  std::string why;
  auto decoded = chat::parse_json(body, why);
  if (!decoded) return {ReplyOutcome::Kind::failed, "reply is not JSON: " + why};
  if (!decoded->is_object()) return {ReplyOutcome::Kind::failed, "reply is not a JSON object"};
  out = std::move(*decoded);
  return {ReplyOutcome::Kind::accepted, ""};
}

ReplyOutcome coded(std::string_view body, const char* key, long long success) {
  Json reply;
  ReplyOutcome out = decode(body, reply);
  if (out.kind == ReplyOutcome::Kind::failed) return out;
  auto code = reply.find(key);
  if (code != reply.end() && chat::equals_number(*code, success)) return out;
  return {ReplyOutcome::Kind::refused, chat::reply_text(reply)};
}

using chat::kZero;
const Json kTrue = Json(true);

}  // namespace

Json wxpusher_text_body(const Json& app_id, std::string_view text, const Json& user_id, const Json& reply_to) {
  Json body = wxpusher_body(app_id, text, 1, user_id);
  body["topicIds"] = Json::array();
  if (chat::truthy(reply_to)) body["reference"] = Json{{"msgId", reply_to}, {"type", 1}};
  return body;
}

Json wxpusher_markdown_body(const Json& app_id, std::string_view text, const Json& user_id) {
  return wxpusher_body(app_id, text, 3, user_id);
}

Json bridge_body(const Json& chat_id, const Json& user_id, const Json& text, bool group) {
  Json body{{"to", group || chat::truthy(user_id) ? user_id : chat_id}, {"message", text}, {"type", "text"}};
  if (group) body["room"] = chat_id;
  return body;
}

std::string_view webhook_content(bool markdown, std::string_view text) {
  return utf8::prefix_bytes(utf8::prefix(text, kWebhookTextLimit),
                            markdown ? kWebhookMarkdownBytes : kWebhookTextBytes);
}

Json webhook_body(bool markdown, std::string_view text, const Json& user_id) {
  const char* type = markdown ? "markdown" : "text";
  Json inner{{"content", std::string(webhook_content(markdown, text))}};
  if (!markdown && chat::truthy(user_id)) inner["mentioned_list"] = Json::array({user_id});
  return Json{{"msgtype", type}, {type, std::move(inner)}};
}

ReplyOutcome read_wxpusher_reply(std::string_view body) { return coded(body, "code", 1000); }

ReplyOutcome read_webhook_reply(std::string_view body) { return coded(body, "errcode", 0); }

ReplyOutcome read_bridge_reply(int status, std::string_view body) {
  if (status != 200) return {ReplyOutcome::Kind::refused, std::to_string(status)};
  Json reply;
  ReplyOutcome out = decode(body, reply);
  if (out.kind == ReplyOutcome::Kind::failed) return out;
  if (chat::equals_zero(chat::member(reply, "code", kZero, "reply")) ||
      chat::truthy(chat::member(reply, "success", kTrue, "reply"))) {
    return out;
  }
  return {ReplyOutcome::Kind::refused, "200"};
}

}  // namespace corvane::wirelet
