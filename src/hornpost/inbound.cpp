#include "hornpost/inbound.hpp"

#include "common/json_text.hpp"
#include "net/secret.hpp"

namespace corvane::hornpost {
namespace {


Json code(int value) { return Json{{"code", value}}; }

}  // namespace

std::optional<Delivery> Inbound::accept(const Json& event, const Json& event_id, double now, Log* duplicates) {
  std::string key = dedup_key(event_id);
  if (dedup_.is_duplicate(key)) {
    if (duplicates != nullptr) duplicates->debug("duplicate event ignored: " + text_of(event_id));
    return std::nullopt;
  }
  dedup_.mark(key, now, now);
  return Delivery{event, std::move(key)};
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

WebhookOutcome Inbound::on_webhook(std::string_view body, std::string_view verification_token, double now,
                                   Log& log) {
  std::string why;
  try {
    const std::optional<Json> parsed = parse_json(body, why);
    if (!parsed) throw ShapeError(why);
    const Json& data = *parsed;
    if (!data.is_object()) throw ShapeError("callback body is not an object");
    if (auto challenge = data.find("challenge"); challenge != data.end()) {
      return {Json{{"challenge", *challenge}}, std::nullopt};
    }
    if (!verification_token.empty()) {
      const Json& sent = member(member(data, "header", kEmptyObject, "callback"), "token", kEmptyText, "callback header");
      if (!sent.is_string() || !net::same_secret(sent.get_ref<const std::string&>(), verification_token)) {
        log.warning("Webhook Verification token does not match");
        return {code(403), std::nullopt};
      }
    }
    const Json& event = member(data, "event", kEmptyObject, "callback");
    const Json& header = member(data, "header", kEmptyObject, "callback");
    const Json& type = member(header, "event_type", kEmptyText, "callback header");
    const Json& id = member(header, "event_id", kEmptyText, "callback header");
    WebhookOutcome out{code(0), std::nullopt};
    if (type == kMessageEvent) out.deliver = accept(event, id, now, nullptr);
    return out;
  } catch (const ShapeError& e) {
    log.error(std::string("Webhook processing failed: ") + e.what());
    return {code(500), std::nullopt};
  }
}

}  // namespace corvane::hornpost
