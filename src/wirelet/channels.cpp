#include "wirelet/channels.hpp"

#include "common/percent.hpp"

namespace corvane::wirelet {

std::string detect_mode(std::string_view app_id, std::string_view token) {
  if (!app_id.empty()) return std::string(kWxPusher);
  if (!token.empty() && token.find(kWeworkHost) != std::string_view::npos) return std::string(kWeworkWebhook);
  return std::string(kHttpBridge);
}

std::string webhook_url(std::string_view token, std::string_view send_url) {
  if (token.substr(0, 4) == "http") return std::string(token);
  return std::string(send_url) + percent_encode(token);
}

std::string bridge_send_url(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + "/send";
}

}  // namespace corvane::wirelet
