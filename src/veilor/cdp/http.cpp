#include "veilor/cdp/http.hpp"

#include <future>

#include "net/http_client.hpp"
#include "veilor/cdp/connection.hpp"
#include "veilor/cdp/errors.hpp"
#include "veilor/cdp/message.hpp"

namespace corvane::veilor::cdp {

std::string http_get_local(std::uint16_t port, const std::string& target, std::chrono::milliseconds timeout,
                           std::size_t max_body) {
  net::ClientOptions options;
  options.timeout = timeout;
  options.max_body = max_body;
  options.user_agent = "veilor";
  auto client = net::HttpClient::create(shared_io_thread(), options);
  net::Request request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + target;
  request.timeout = timeout;
  std::promise<net::Result<net::Response>> answered;
  auto answer = answered.get_future();
  client->request(request, [&answered](net::Result<net::Response> r) { answered.set_value(std::move(r)); });
  net::Result<net::Response> r = answer.get();  // the exchange has its own time-out
  client->close();
  if (!r) throw Error(request.url + ": " + r.error().message);
  if (r.value().status != 200) throw Error(request.url + ": status " + std::to_string(r.value().status));
  return std::move(r).value().body;
}

bool split_local_ws_url(const std::string& url, std::uint16_t& port, std::string& path) {
  static const std::string scheme = "ws://";
  if (url.compare(0, scheme.size(), scheme) != 0) return false;
  const auto host_end = url.find('/', scheme.size());
  if (host_end == std::string::npos) return false;
  const std::string authority = url.substr(scheme.size(), host_end - scheme.size());
  const auto colon = authority.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = authority.substr(0, colon);
  if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return false;
  const std::string digits = authority.substr(colon + 1);
  if (digits.empty() || digits.size() > 5) return false;
  unsigned long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  // The path goes into our handshake request line: printable ASCII only.
  for (std::size_t i = host_end; i < url.size(); ++i) {
    if (url[i] <= ' ' || url[i] > '~') return false;
  }
  port = static_cast<std::uint16_t>(value);
  path = url.substr(host_end);
  return true;
}

VersionInfo get_version(std::uint16_t port, std::chrono::milliseconds timeout) {
  return parse_version(http_get_local(port, "/json/version", timeout), port);
}

VersionInfo parse_version(const std::string& body, std::uint16_t port) {
  auto parsed = json_nesting(body, 16) > 16 ? Json(nullptr) : Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) throw Error("/json/version: not a JSON object");
  auto text = [&](const char* key) {
    auto it = parsed.find(key);
    return it != parsed.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  VersionInfo info{text("Browser"), text("Protocol-Version"), text("User-Agent"), text("webSocketDebuggerUrl"), {}};
  std::uint16_t ws_port = 0;
  if (info.ws_url.empty() || !split_local_ws_url(info.ws_url, ws_port, info.ws_path)) {
    throw Error("/json/version: no loopback webSocketDebuggerUrl");
  }
  if (ws_port != port) throw Error("/json/version: WebSocket address names another port");
  return info;
}

}  // namespace corvane::veilor::cdp
