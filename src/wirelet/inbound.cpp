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

namespace {

CallbackRead failed(std::string why) {
  CallbackRead read;
  read.kind = CallbackRead::Kind::failed;
  read.detail = std::move(why);
  return read;
}

CallbackRead answer(Json reply) {
  CallbackRead read;
  read.reply = std::move(reply);
  return read;
}

// The member `key` of a body read here, taken out of it (an empty object when absent).
Json take_object(Json& root, std::string_view key) {
  auto it = root.find(key);
  return it == root.end() ? Json::object() : std::move(*it);
}

}  // namespace

CallbackRead read_wxpusher(std::string_view body, std::optional<std::string_view> signature, std::string_view secret) {
  // A signature keyed by an empty secret is one anybody can make.
  if (secret.empty() || !signature || signature->empty() ||
      !net::same_secret(*signature, wxpusher_sign(body, secret))) {
    CallbackRead read;
    read.kind = CallbackRead::Kind::refused;
    read.reply = code(-1, "signatureerror");
    return read;
  }
  try {
    std::string why;
    std::optional<Json> parsed = chat::parse_json(body, why);
    if (!parsed) throw ShapeError(why);
    Json& root = *parsed;
    const Json& action = member(root, "action", kEmptyText, "callback body");
    const Json& type = member(root, "type", kEmptyText, "callback body");
    if (action == "appverify") {
      const Json& data = member(root, "data", kEmptyObject, "callback body");
      const Json& sent = member(data, "verifytoken", kEmptyText, "callback data");
      const bool same = sent.is_string() && net::same_secret(sent.get_ref<const std::string&>(), secret);
      return answer(same ? code(0, "ok") : code(-1, "Verification failed"));
    }
    if (type != "msg") return answer(code(0, "success"));
    const Json& data = member(root, "data", kEmptyObject, "callback body");
    const Json& from = member(data, "from", kEmptyText, "callback data");
    CallbackRead read;
    read.kind = CallbackRead::Kind::message;
    read.reply = code(0, "success");
    Message& m = read.message;
    m.key = chat::dedup_key(member(data, "msgId", kEmptyText, "callback data"));
    m.text = std::string(utf8::trim(message_text(member(data, "content", kEmptyText, "callback data"))));
    m.chat_id = "wxpusher_" + chat::text_of(from);
    m.user_id = from;
    m.username = first_of(data, {"fromname"}, from);
    m.raw_data = Json{{"wxpusher_data", take_object(root, "data")}};
    return read;
  } catch (const ShapeError& e) {
    return failed(e.what());
  }
}

CallbackOutcome Inbound::on_wxpusher(CallbackRead read, double now, chat::Log& log) {
  using Kind = CallbackRead::Kind;
  switch (read.kind) {
    case Kind::refused:
      log.warning("Wxpusher signature verification failed");
      return {std::move(read.reply), std::nullopt};
    case Kind::failed:
      log.error("Wxpusher callback processing failed: " + read.detail);
      return {code(-1, read.detail), std::nullopt};
    case Kind::answer: return {std::move(read.reply), std::nullopt};
    case Kind::message: break;
  }
  Message& m = read.message;
  if (is_duplicate(m.key)) return {code(0), std::nullopt};
  mark(m.key, now);
  if (m.text.empty()) return {code(0), std::nullopt};
  return {std::move(read.reply), std::move(m)};
}

CallbackRead read_bridge(std::string_view body, std::optional<std::string_view> authorization, std::string_view token) {
  if (!token.empty() && !net::same_secret(authorization.value_or(""), "Bearer " + std::string(token))) {
    CallbackRead read;
    read.kind = CallbackRead::Kind::refused;
    read.reply = code(403);
    return read;
  }
  try {
    std::string why;
    std::optional<Json> parsed = chat::parse_json(body, why);
    if (!parsed) throw ShapeError(why);
    return read_bridge_body(std::move(*parsed));
  } catch (const ShapeError& e) {
    return failed(e.what());
  }
}

CallbackOutcome Inbound::on_bridge(CallbackRead read, double now, chat::Log& log) {
  using Kind = CallbackRead::Kind;
  if (read.kind == Kind::refused) {
    log.warning("bridgecallback token Verification failed");
    return {std::move(read.reply), std::nullopt};
  }
  try {
    if (read.kind == Kind::failed) throw ShapeError(read.detail);
    CallbackOutcome out{code(0), accept_bridge(std::move(read), now, log)};
    if (out.deliver && out.deliver->text.empty()) out.deliver.reset();
    return out;
  } catch (const ShapeError& e) {
    log.error(std::string("bridge callback processing failed: ") + e.what());
    return {code(500, e.what()), std::nullopt};
  }
}

CallbackRead read_bridge_body(Json body) {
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
    CallbackRead read = answer(code(0));
    read.debug = "Unrecognized bridge message format: " + json_text::dumps(names, {-1, false});
    return read;
  }
  CallbackRead read;
  read.kind = CallbackRead::Kind::message;
  read.reply = code(0);
  Message& m = read.message;
  m.key = chat::dedup_key(*id);
  if (text->is_string()) {
    m.text = std::string(utf8::trim(text->get_ref<const std::string&>()));
  } else {
    read.text_error = "the message text is not a text";
  }
  m.chat_id = *chat_id;
  m.user_id = *user;
  m.username = *username;
  m.is_group = group;
  m.reply_to = *id;
  m.raw_data = Json{{"bridge_data", std::move(body)}};
  return read;
}

std::optional<Message> Inbound::accept_bridge(CallbackRead read, double now, chat::Log& log) {
  if (read.debug) log.debug(*read.debug);
  if (read.kind != CallbackRead::Kind::message) return std::nullopt;
  Message& m = read.message;
  if (is_duplicate(m.key)) return std::nullopt;
  if (read.text_error) throw ShapeError(*read.text_error);
  mark(m.key, now);
  return std::move(m);
}

}  // namespace corvane::wirelet
