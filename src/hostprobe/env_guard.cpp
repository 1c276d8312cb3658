#include "hostprobe/env_guard.hpp"

#include <array>
#include <cstddef>

namespace corvane::hostprobe::env {
namespace {

constexpr std::array<std::string_view, 13> sensitive_words = {
    "PASSWORD", "SECRET", "TOKEN",   "KEY",    "CREDENTIAL", "API_KEY", "PASS",
    "PWD",      "AUTH",   "PRIVATE", "COOKIE", "SESSION",    "DSN"};

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme_char(char c) {
  return is_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool ends_authority(char c) {
  return c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Whether the "://" at `mark` follows a scheme: letters, digits, "+", "-", "." with a
// letter somewhere at its start.
bool follows_scheme(std::string_view text, std::size_t mark) {
  std::size_t start = mark;
  while (start > 0 && is_scheme_char(text[start - 1])) --start;
  for (std::size_t i = start; i < mark; ++i) {
    if (is_letter(text[i])) return true;
  }
  return false;
}

}  // namespace

bool is_sensitive_name(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = ascii_upper(c);
  for (std::string_view word : sensitive_words) {
    if (upper.find(word) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> mask_url_passwords(std::string_view value) {
  std::string out;
  bool masked = false;
  std::size_t copied = 0;  // value[0, copied) is in `out` already
  std::size_t search = 0;
  while (true) {
    const std::size_t mark = value.find("://", search);
    if (mark == std::string_view::npos) break;
    const std::size_t host_start = mark + 3;
    std::size_t end = host_start;
    while (end < value.size() && !ends_authority(value[end])) ++end;
    search = end > host_start ? end : host_start;
    if (!follows_scheme(value, mark)) continue;
    // The user information runs to the last "@" of the authority (a raw "@" in a
    // password is common), the password from its first ":".
    const std::string_view authority = value.substr(host_start, end - host_start);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) continue;
    const std::size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos || colon + 1 == at) continue;
    const std::string_view user = authority.substr(0, colon);
    if (user.find_first_of("?#") != std::string_view::npos) continue;  // a query, not a user
    const std::size_t password_start = host_start + colon + 1;
    out.append(value.substr(copied, password_start - copied));
    out.append("***");
    copied = host_start + at;
    masked = true;
  }
  if (!masked) return std::nullopt;
  out.append(value.substr(copied));
  return out;
}

}  // namespace corvane::hostprobe::env
