#include "chat/json_rules.hpp"

#include "common/json_text.hpp"
#include "net/url.hpp"

namespace corvane::chat {
namespace {

bool secret_key(std::string_view key) {
  auto has = [&](std::string_view part) { return key.find(part) != std::string_view::npos; };
  return has("token") || has("secret") || has("password") || has("ticket");
}

bool is_address(const std::string& text) {
  for (std::string_view scheme : {"http://", "https://", "ws://", "wss://"}) {
    if (text.size() > scheme.size() && text.compare(0, scheme.size(), scheme) == 0) return true;
  }
  return false;
}

Json redacted(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      out[it.key()] = secret_key(it.key()) && !it.value().is_null() ? Json("***") : redacted(it.value());
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& v : value) out.push_back(redacted(v));
    return out;
  }
  if (value.is_string() && is_address(value.get_ref<const std::string&>())) {
    const auto& text = value.get_ref<const std::string&>();
    const std::string bare = net::without_query(text);
    return bare.size() < text.size() ? Json(bare + "?...") : value;
  }
  return value;
}

}  // namespace


const Json& member(const Json& object, std::string_view key, const Json& fallback, const char* what) {
  if (!object.is_object()) throw ShapeError(std::string(what) + " is not an object");
  auto it = object.find(key);
  return it == object.end() ? fallback : *it;
}

bool equals_zero(const Json& value) { return equals_number(value, 0); }

bool equals_number(const Json& value, long long number) {
  if (value.is_boolean()) return static_cast<long long>(value.get<bool>()) == number;
  return value.is_number() && value == Json(number);
}

std::string text_of(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_null()) return "None";
  return json_text::dumps(value, {-1, false});
}

std::string reply_text(const Json& reply) { return json_text::dumps(redacted(reply), {-1, false}); }

Json empty_object() { return Json::object(); }
Json empty_text() { return Json(""); }

}  // namespace corvane::chat
