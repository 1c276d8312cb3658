#include "hornpost/openapi.hpp"

#include "common/json_text.hpp"
#include "common/utf8.hpp"
#include "net/url.hpp"

namespace corvane::hornpost {
namespace {

const Json kDefaultLife = Json(7200);  // seconds, when the reply gives none

// What aiohttp's json= writes: json.dumps with its defaults (ASCII only).
std::string client_json(const Json& body) { return json_text::dumps(body, {-1, true}); }
// What the platform's "content" member holds: json.dumps(..., ensure_ascii=False).
std::string content_json(const Json& value) { return json_text::dumps(value, {-1, false}); }

Json text_content(std::string_view text) {
  return Json(content_json(Json{{"text", std::string(utf8::prefix(text, kTextLimit))}}));
}

net::Request authorized(std::string method, std::string url, std::string_view token, bool json_body) {
  net::Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers.push_back({"Authorization", bearer(token)});
  if (json_body) r.headers.push_back({"Content-type", "application/json"});
  return r;
}

}  // namespace

std::string bearer(std::string_view token) { return "Bearer " + std::string(token); }

net::Request token_request(std::string_view api_base, const Json& app_id, const Json& app_secret) {
  net::Request r;
  r.method = "POST";
  r.url = std::string(api_base) + "/auth/v3/tenant_access_token/internal";
  r.headers.push_back({"Content-Type", "application/json"});
  r.body = client_json(Json{{"app_id", app_id}, {"app_secret", app_secret}});
  return r;
}

ApiOutcome read_api_reply(const Reply& reply) {
  if (!reply) return {ApiOutcome::Kind::failed, Json(), reply.error().message};
  std::string why;
  auto decoded = parse_json(reply.value().body, why);
  if (!decoded) return {ApiOutcome::Kind::failed, Json(), "reply is not JSON: " + why};
  if (!decoded->is_object()) return {ApiOutcome::Kind::failed, Json(), "reply is not a JSON object"};
  auto code = decoded->find("code");
  const bool zero = code != decoded->end() && equals_zero(*code);
  return {zero ? ApiOutcome::Kind::accepted : ApiOutcome::Kind::refused, std::move(*decoded), ""};
}

TokenOutcome read_token_reply(const Reply& reply, double now) {
  TokenOutcome out;
  ApiOutcome got = read_api_reply(reply);
  if (got.kind == ApiOutcome::Kind::failed) {
    out.error = "token refresh Exception: " + got.error;
    return out;
  }
  if (got.kind == ApiOutcome::Kind::refused) {
    out.error = "failed to get token: " + reply_text(got.reply);
    return out;
  }
  auto token = got.reply.find("tenant_access_token");
  if (token == got.reply.end()) {
    out.error = "token refresh Exception: the reply has no tenant_access_token";
    return out;
  }
  out.token = text_of(*token);
  // The token is kept before its life is read, so a bad "expire" keeps the old end.
  const Json& expire = member(got.reply, "expire", kDefaultLife, "reply");
  if (!expire.is_number() && !expire.is_boolean()) {
    out.error = "token refresh Exception: expire is not a number";
    return out;
  }
  out.expires = now + (expire.is_boolean() ? double(expire.get<bool>()) : expire.get<double>()) - 300;
  return out;
}

net::Request text_message_request(std::string_view api_base, std::string_view token, const Json& chat_id,
                                  std::string_view text) {
  net::Request r = authorized("POST", std::string(api_base) + "/im/v1/messages?receive_id_type=chat_id", token, true);
  r.body = client_json(Json{{"receive_id", chat_id}, {"msg_type", "text"}, {"content", text_content(text)}});
  return r;
}

net::Request card_message_request(std::string_view api_base, std::string_view token, const Json& chat_id,
                                  const Json& card) {
  net::Request r = authorized("POST", std::string(api_base) + "/im/v1/messages?receive_id_type=chat_id", token, true);
  r.body = client_json(Json{{"receive_id", chat_id}, {"msg_type", "interactive"}, {"content", content_json(card)}});
  return r;
}

net::Request reply_request(std::string_view api_base, std::string_view token, std::string_view message_id,
                           std::string_view text) {
  net::Request r = authorized(
      "POST", std::string(api_base) + "/im/v1/messages/" + net::percent_encode(message_id) + "/reply", token, true);
  r.body = client_json(Json{{"msg_type", "text"}, {"content", text_content(text)}});
  return r;
}

net::Request chat_info_request(std::string_view api_base, std::string_view token, std::string_view chat_id) {
  return authorized("GET", std::string(api_base) + "/im/v1/chats/" + net::percent_encode(chat_id), token, false);
}

net::Request ws_endpoint_request(std::string_view api_base, std::string_view token) {
  return authorized("GET", std::string(api_base) + "/im/v1/events/ws", token, false);
}

EndpointOutcome read_endpoint_reply(const Reply& reply) {
  ApiOutcome got = read_api_reply(reply);
  if (got.kind == ApiOutcome::Kind::failed) return {"", "Exception getting WS endpoint: " + got.error};
  if (got.kind == ApiOutcome::Kind::refused) return {"", "failed to get WS endpoint: " + reply_text(got.reply)};
  const Json& data = got.reply.contains("data") ? got.reply["data"] : kEmptyObject;
  if (!data.is_object()) return {"", "Exception getting WS endpoint: data is not an object"};
  const Json& url = member(data, "url", kEmptyText, "data");
  if (!truthy(url)) return {"", "WS response has no URL: " + reply_text(got.reply)};
  if (!url.is_string()) return {"", "Exception getting WS endpoint: url is not text"};
  return {url.get<std::string>(), ""};
}

std::optional<net::Request> ack_request(const Json& url, std::string& refusal) {
  if (!url.is_string()) {
    refusal = "the acknowledgement address is not text";
    return std::nullopt;
  }
  auto parsed = net::parse_url(url.get_ref<const std::string&>());
  if (!parsed || parsed->websocket()) {
    refusal = "the acknowledgement address is not an http or https address";
    return std::nullopt;
  }
  net::Request r;
  r.method = "POST";
  r.url = url.get<std::string>();
  return r;
}

AckOutcome read_ack_reply(const Reply& reply) {
  if (!reply) return {Level::error, "WS ACK Exception: " + reply.error().message};
  if (reply.value().status == 200) return {Level::debug, "WS event ACK sent"};
  return {Level::warning, "WS ACK failed (" + std::to_string(reply.value().status) + "): " + reply.value().body};
}

std::string connecting_line(std::string_view ws_url) {
  const std::string bare = net::without_query(ws_url);
  return "connectioning to Feishu WebSocket: " + std::string(utf8::prefix(bare, 80)) + "...";
}

}  // namespace corvane::hornpost
