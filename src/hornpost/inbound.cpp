#include "hornpost/inbound.hpp"

#include "common/json_text.hpp"
#include "net/secret.hpp"

namespace corvane::hornpost {
namespace {


Json code(int value) { return Json{{"code", value}}; }

}  // namespace

std::optional<Delivery> Inbound::accept(Json event, const Json& event_id, double now, Log* duplicates) {
  std::string key = dedup_key(event_id);
  if (dedup_.is_duplicate(key)) {
    if (duplicates != nullptr) duplicates->debug("duplicate event ignored: " + text_of(event_id));
    return std::nullopt;
  }
  dedup_.mark(key, now, now);
  return Delivery{std::move(event), std::move(key)};
}

FrameOutcome Inbound::on_frame(const Json& frame, double now, Log& log) {
  FrameOutcome out;
  try {
    const Json& schema = member(frame, "schema", kEmptyText, "frame");
    if (schema == "2.0") {
      if (auto url = frame.find("url"); url != frame.end()) out.ack_url = *url;
      const Json& event = member(frame, "event", kEmptyObject, "frame");
      const Json& header = member(frame, "header", kEmptyObject, "frame");
      const Json& type = member(header, "event_type", kNull, "frame header");
      if (type == kMessageEvent) {
        out.deliver = accept(event, member(header, "event_id", kEmptyText, "frame header"), now, &log);
      } else if (truthy(type)) {
        log.debug("received non-message event: " + text_of(type));
      }
    } else if (schema == "3.0") {
      const Json& header = member(frame, "header", kEmptyObject, "frame");
      if (member(header, "event_type", kEmptyText, "frame header") == "connection") {
        log.info("Feishu WebSocket connection confirmation received");
      }
    }
  } catch (const ShapeError& e) {
    out.failure = e.what();
  }
  return out;
}

WebhookRead read_webhook(std::string_view body) {
  WebhookRead read;
  std::string why;
  std::optional<Json> parsed = parse_json(body, why);
  if (!parsed) {
    read.failure = why;
  } else if (!parsed->is_object()) {
    read.failure = "callback body is not an object";
  } else if (auto challenge = parsed->find("challenge"); challenge != parsed->end()) {
    read.challenge_reply = Json{{"challenge", std::move(*challenge)}};
  } else {
    read.body = std::move(*parsed);
  }
  return read;
}

WebhookOutcome Inbound::on_webhook(WebhookRead read, std::string_view verification_token, double now, Log& log) {
  if (read.challenge_reply) return {std::move(*read.challenge_reply), std::nullopt};
  try {
    if (read.failure) throw ShapeError(*read.failure);
    Json& data = read.body;
    if (!verification_token.empty()) {
      const Json& sent =
          member(member(data, "header", kEmptyObject, "callback"), "token", kEmptyText, "callback header");
      if (!sent.is_string() || !net::same_secret(sent.get_ref<const std::string&>(), verification_token)) {
        log.warning("Webhook Verification token does not match");
        return {code(403), std::nullopt};
      }
    }
    const Json& header = member(data, "header", kEmptyObject, "callback");
    const Json& type = member(header, "event_type", kEmptyText, "callback header");
    const Json& id = member(header, "event_id", kEmptyText, "callback header");
    WebhookOutcome out{code(0), std::nullopt};
    if (type == kMessageEvent) {
      auto event = data.find("event");
      out.deliver = accept(event == data.end() ? Json::object() : std::move(*event), id, now, nullptr);
    }
    return out;
  } catch (const ShapeError& e) {
    log.error(std::string("Webhook processing failed: ") + e.what());
    return {code(500), std::nullopt};
  }
}

}  // namespace corvane::hornpost
