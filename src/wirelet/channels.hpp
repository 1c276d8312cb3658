#pragma once
// Which channel an adapter serves, and the addresses of the services it talks to.

#include <string>
#include <string_view>

namespace corvane::wirelet {

// The host of the enterprise-WeChat group-robot API: a `token` holding it is a whole
// webhook address.
inline constexpr std::string_view kWeworkHost = "qyapi.weixin.qq.com";
inline constexpr std::string_view kWeworkSendUrl = "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=";
inline constexpr std::string_view kWxPusherSendUrl = "https://wxpusher.zjiecode.com/api/send/message";

inline constexpr std::string_view kWxPusher = "wxpusher";
inline constexpr std::string_view kHttpBridge = "http_bridge";
inline constexpr std::string_view kWeworkWebhook = "wework_webhook";

// The channel when no mode is given: a WxPusher application token wins, then a
// token naming the group-robot host, then the bridge.
std::string detect_mode(std::string_view app_id, std::string_view token);

// The group-robot address: a `token` beginning with "http" is the whole address;
// any other is the robot key, percent-encoded into the query of `send_url`.
std::string webhook_url(std::string_view token, std::string_view send_url = kWeworkSendUrl);

// The bridge's send address: its base with every trailing "/" removed, then "/send".
std::string bridge_send_url(std::string_view base);

}  // namespace corvane::wirelet
