#include "wirelet/inbound.hpp"

#include <openssl/evp.h>

#include <initializer_list>

#include "common/json_text.hpp"
#include "common/utf8.hpp"
#include "net/secret.hpp"

namespace corvane::wirelet {
namespace {

using chat::member;
using chat::ShapeError;

using chat::kEmptyObject;
using chat::kEmptyText;
using chat::kZero;

Json code(int value) { return Json{{"code", value}}; }
Json code(int value, std::string_view msg) { return Json{{"code", value}, {"msg", msg}}; }

// The first of `keys` that `object` has (whatever its value), else `fallback`.
const Json& first_of(const Json& object, std::initializer_list<std::string_view> keys, const Json& fallback) {
  for (std::string_view key : keys) {
    if (auto it = object.find(key); it != object.end()) return *it;
  }
  return fallback;
}

// WxPusher's "content": a text, which may itself be JSON holding the text under
// "content"; any other JSON text (a bare number, true, an array) is the message as
// it stands.
std::string message_text(const Json& content) {
  if (!content.is_string()) return chat::text_of(content);
  const std::string& raw = content.get_ref<const std::string&>();
  std::string why;
  const std::optional<Json> inner = chat::parse_json(raw, why);
  if (!inner || !inner->is_object()) return raw;
  auto it = inner->find("content");
  return it == inner->end() ? raw : chat::text_of(*it);
}

}  // namespace

std::string wxpusher_sign(std::string_view body, std::string_view secret) {
  std::string joined;
  joined.reserve(body.size() + secret.size());
  joined.append(body).append(secret);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(joined.data(), joined.size(), digest, &size, EVP_sha1(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

CallbackOutcome Inbound::on_wxpusher(std::string_view body, std::optional<std::string_view> signature,
                                     std::string_view secret, double now, chat::Log& log) {
  try {
    std::string why;
    const std::optional<Json> parsed = chat::parse_json(body, why);
    if (!parsed) throw ShapeError(why);
    // A signature keyed by an empty secret is one anybody can make.
    if (secret.empty() || !signature || signature->empty() ||
        !net::same_secret(*signature, wxpusher_sign(body, secret))) {
      log.warning("Wxpusher signature verification failed");
      return {code(-1, "signatureerror"), std::nullopt};
    }
    const Json& root = *parsed;
    const Json& action = member(root, "action", kEmptyText, "callback body");
    const Json& type = member(root, "type", kEmptyText, "callback body");
    if (action == "appverify") {
      const Json& data = member(root, "data", kEmptyObject, "callback body");
      const Json& sent = member(data, "verifytoken", kEmptyText, "callback data");
      const bool same = sent.is_string() && net::same_secret(sent.get_ref<const std::string&>(), secret);
      return {same ? code(0, "ok") : code(-1, "Verification failed"), std::nullopt};
    }
    if (type == "msg") {
      const Json& data = member(root, "data", kEmptyObject, "callback body");
      const Json& from = member(data, "from", kEmptyText, "callback data");
      const Json& msg_id = member(data, "msgId", kEmptyText, "callback data");
      const Json& content = member(data, "content", kEmptyText, "callback data");
      std::string key = chat::dedup_key(msg_id);
      if (is_duplicate(key)) return {code(0), std::nullopt};
      mark(key, now);
      const std::string text(utf8::trim(message_text(content)));
      if (text.empty()) return {code(0), std::nullopt};
      Message m;
      m.chat_id = "wxpusher_" + chat::text_of(from);
      m.user_id = from;
      m.username = first_of(data, {"fromname"}, from);
      m.text = text;
      m.raw_data = Json{{"wxpusher_data", data}};
      m.key = std::move(key);
      return {code(0, "success"), std::move(m)};
    }
    return {code(0, "success"), std::nullopt};
  } catch (const ShapeError& e) {
    log.error(std::string("Wxpusher callback processing failed: ") + e.what());
    return {code(-1, e.what()), std::nullopt};
  }
}

CallbackOutcome Inbound::on_bridge(std::string_view body, std::optional<std::string_view> authorization,
                                   std::string_view token, double now, chat::Log& log) {
  try {
    std::string why;
    const std::optional<Json> parsed = chat::parse_json(body, why);
    if (!parsed) throw ShapeError(why);
    if (!token.empty() && !net::same_secret(authorization.value_or(""), "Bearer " + std::string(token))) {
      log.warning("bridgecallback token Verification failed");
      return {code(403), std::nullopt};
    }
    CallbackOutcome out{code(0), parse_bridge(*parsed, now, log)};
    if (out.deliver && out.deliver->text.empty()) out.deliver.reset();
    return out;
  } catch (const ShapeError& e) {
    log.error(std::string("bridge callback processing failed: ") + e.what());
    return {code(500, e.what()), std::nullopt};
  }
}

std::optional<Message> Inbound::parse_bridge(const Json& body, double now, chat::Log& log) {
  if (!body.is_object()) throw ShapeError("callback body is not an object");
  const Json* user;
  const Json* text;
  const Json* chat_id;
  const Json* username;
  const Json* id;
  bool group;
  if (body.contains("from") && body.contains("text")) {  // wechaty-style
    user = &body.at("from");
    text = &body.at("text");
    const Json& room = first_of(body, {"room"}, kEmptyText);
    group = chat::truthy(room);
    chat_id = group ? &room : user;
    username = &first_of(body, {"name", "from"}, kEmptyText);
    id = &first_of(body, {"id"}, kEmptyText);
  } else if (body.contains("data")) {  // comwechat-style
    const Json& data = body.at("data");
    if (!data.is_object()) throw ShapeError("callback data is not an object");
    user = &first_of(data, {"fromuser", "fromgroup"}, kEmptyText);
    text = &first_of(data, {"content", "msg"}, kEmptyText);
    group = chat::equals_number(first_of(data, {"isgroup"}, kZero), 1);
    chat_id = group ? &first_of(data, {"fromgroup", "touser"}, kEmptyText) : user;
    username = &first_of(data, {"fromname"}, *user);
    id = &first_of(data, {"msgId", "newMsgId"}, kEmptyText);
  } else if (body.contains("user_id") || body.contains("message")) {  // general
    user = &first_of(body, {"user_id"}, kEmptyText);
    text = &first_of(body, {"message", "text", "content"}, kEmptyText);
    group = chat::truthy(first_of(body, {"group_id"}, kEmptyText));
    chat_id = &first_of(body, {"group_id", "chat_id"}, *user);
    username = &first_of(body, {"username"}, *user);
    id = &first_of(body, {"msg_id"}, kEmptyText);
  } else {
    Json names = Json::array();
    for (auto it = body.begin(); it != body.end(); ++it) names.push_back(it.key());
    log.debug("Unrecognized bridge message format: " + json_text::dumps(names, {-1, false}));
    return std::nullopt;
  }
  std::string key = chat::dedup_key(*id);
  if (is_duplicate(key)) return std::nullopt;
  if (!text->is_string()) throw ShapeError("the message text is not a text");
  mark(key, now);
  Message m;
  m.chat_id = *chat_id;
  m.user_id = *user;
  m.username = *username;
  m.text = std::string(utf8::trim(text->get_ref<const std::string&>()));
  m.is_group = group;
  m.reply_to = *id;
  m.raw_data = Json{{"bridge_data", body}};
  m.key = std::move(key);
  return m;
}

}  // namespace corvane::wirelet
