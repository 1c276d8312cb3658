#include "net/url.hpp"

#include <cctype>

namespace corvane::net {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

std::uint16_t default_port(const std::string& scheme) { return scheme == "https" || scheme == "wss" ? 443 : 80; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool fail(std::string* why, const char* text) {
  if (why != nullptr) *why = text;
  return false;
}

bool read_host(std::string_view authority, Url& url, std::string* why) {
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return fail(why, "unclosed IPv6 address");
    host = authority.substr(1, close - 1);
    if (host.empty()) return fail(why, "empty host");
    for (unsigned char c : host) {
      if (std::isxdigit(c) == 0 && c != ':' && c != '.') return fail(why, "bad IPv6 address");
    }
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return fail(why, "junk after the IPv6 address");
      port = rest.substr(1);
    }
  } else {
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (host.empty()) return fail(why, "empty host");
    if (host.size() > 253) return fail(why, "host name too long");
    for (unsigned char c : host) {
      if (std::isalnum(c) == 0 && c != '-' && c != '.' && c != '_') return fail(why, "bad host name");
    }
  }
  url.host = lower(host);
  url.port = default_port(url.scheme);
  if (!port.empty()) {
    if (port.size() > 5) return fail(why, "bad port");
    unsigned value = 0;
    for (unsigned char c : port) {
      if (std::isdigit(c) == 0) return fail(why, "bad port");
      value = value * 10 + (c - '0');
    }
    if (value == 0 || value > 65535) return fail(why, "port out of range");
    url.port = static_cast<std::uint16_t>(value);
  }
  return true;
}

}  // namespace

std::string Url::host_header() const {
  std::string out = ipv6() ? "[" + host + "]" : host;
  if (port != default_port(scheme)) out += ":" + std::to_string(port);
  return out;
}

std::string Url::origin() const {
  return scheme + "://" + (ipv6() ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<Url> parse_url(std::string_view text, std::string* why) {
  Url url;
  const auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) {
    fail(why, "not an absolute address");
    return std::nullopt;
  }
  url.scheme = lower(text.substr(0, sep));
  if (url.scheme != "http" && url.scheme != "https" && url.scheme != "ws" && url.scheme != "wss") {
    fail(why, "unsupported scheme");
    return std::nullopt;
  }
  std::string_view rest = text.substr(sep + 3);
  const auto end_of_authority = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end_of_authority);
  if (authority.find('@') != std::string_view::npos) {
    fail(why, "user information in the address");
    return std::nullopt;
  }
  if (!read_host(authority, url, why)) return std::nullopt;

  std::string_view path = end_of_authority == std::string_view::npos ? std::string_view()
                                                                     : rest.substr(end_of_authority);
  if (const auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
  if (path.empty() || path.front() != '/') url.target = "/";
  for (unsigned char c : path) {
    if (c > 0x20 && c < 0x7f) {
      url.target += static_cast<char>(c);
    } else {
      url.target += '%';
      url.target += kHex[c >> 4];
      url.target += kHex[c & 15];
    }
  }
  return url;
}

std::string without_query(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

}  // namespace corvane::net
