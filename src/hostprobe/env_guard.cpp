#include "hostprobe/env_guard.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace corvane::hostprobe::env {
namespace {

constexpr std::array<std::string_view, 8> sensitive_words = {"PASSWORD",   "SECRET",  "TOKEN",  "KEY",
                                                             "CREDENTIAL", "API_KEY", "PASSWD", "WEBHOOK"};

// Short words that are secrets only as a whole part of the name: "GITHUB_PAT" is one,
// "PATH" and "XAUTHORITY" are not.
constexpr std::array<std::string_view, 10> sensitive_parts = {"PAT",  "CRED",          "CREDS",   "PASS",   "PWD",
                                                              "AUTH", "AUTHORIZATION", "PRIVATE", "COOKIE", "DSN"};

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_letter(char c) { return is_lower(c) || is_upper(c); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_scheme_char(char c) { return is_letter(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }

bool is_token_char(char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '-'; }

bool ends_authority(char c) {
  return c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string> name_parts(std::string_view name) {
  std::vector<std::string> parts;
  std::string part;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool separator = c == '_' || c == '-' || c == '.';
    const bool case_change = i > 0 && is_lower(name[i - 1]) && is_upper(c);
    if ((separator || case_change) && !part.empty()) {
      parts.push_back(part);
      part.clear();
    }
    if (!separator) part.push_back(ascii_upper(c));
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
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

// The spans of a value to replace, collected by each rule and applied at the end.
struct Span {
  std::size_t begin, end;
};

void url_passwords(std::string_view value, std::vector<Span>& spans) {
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
    spans.push_back({host_start + colon + 1, host_start + at});
  }
}

// password=..., Pwd=..., ?key=..., &sig=...: the value runs to the next ";", "&",
// "," or blank.
void secret_pairs(std::string_view value, std::vector<Span>& spans) {
  static constexpr std::array<std::string_view, 15> keys = {
      "password", "pwd",           "passwd", "pass", "secret",    "token", "access_token", "api_key",
      "apikey",   "client_secret", "key",    "sig",  "signature", "auth",  "authorization"};
  std::size_t i = 0;
  while (i < value.size()) {
    const std::size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) break;
    std::size_t key_end = eq;
    while (key_end > i && is_space(value[key_end - 1])) --key_end;
    std::size_t key_start = key_end;
    while (key_start > 0 && (is_letter(value[key_start - 1]) || value[key_start - 1] == '_')) {
      --key_start;
    }
    const bool bounded = key_start == 0 || value[key_start - 1] == ';' || value[key_start - 1] == '&' ||
                         value[key_start - 1] == '?' || value[key_start - 1] == ',' || is_space(value[key_start - 1]);
    std::string key;
    for (std::size_t k = key_start; k < key_end; ++k) key.push_back(ascii_lower(value[k]));
    std::size_t begin = eq + 1;
    while (begin < value.size() && is_space(value[begin])) ++begin;
    std::size_t end = begin;
    while (end < value.size() && value[end] != ';' && value[end] != '&' && value[end] != ',' && !is_space(value[end])) {
      ++end;
    }
    bool secret = false;
    for (std::string_view k : keys) secret = secret || key == k;
    if (bounded && secret && end > begin) spans.push_back({begin, end});
    i = eq + 1;
  }
}

// Tokens of the well-known services, told by their prefix and a body long enough to be
// a key rather than a word.
void prefixed_tokens(std::string_view value, std::vector<Span>& spans) {
  struct Prefix {
    std::string_view text;
    std::size_t min_body;
  };
  static constexpr std::array<Prefix, 17> prefixes = {{
      {"github_pat_", 20},
      {"ghp_", 20},
      {"gho_", 20},
      {"ghu_", 20},
      {"ghs_", 20},
      {"ghr_", 20},
      {"glpat-", 16},
      {"xoxb-", 10},
      {"xoxp-", 10},
      {"xoxa-", 10},
      {"xoxr-", 10},
      {"xoxs-", 10},
      {"sk_live_", 16},
      {"sk_test_", 16},
      {"rk_live_", 16},
      {"sk-", 20},
      {"AIza", 30},
  }};
  std::size_t i = 0;
  while (i < value.size()) {
    if (!is_token_char(value[i]) || (i > 0 && is_token_char(value[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < value.size() && is_token_char(value[end])) ++end;
    const std::string_view token = value.substr(i, end - i);
    bool secret = false;
    for (const Prefix& p : prefixes) {
      if (token.size() >= p.text.size() + p.min_body && token.substr(0, p.text.size()) == p.text) {
        secret = true;
      }
    }
    // AWS access key ids: AKIA or ASIA and sixteen upper-case letters or digits.
    if (token.size() == 20 && (token.substr(0, 4) == "AKIA" || token.substr(0, 4) == "ASIA")) {
      bool shape = true;
      for (char c : token.substr(4)) shape = shape && (is_upper(c) || is_digit(c));
      secret = secret || shape;
    }
    // JSON web tokens: three dot-joined parts, the first a base64 JSON header.
    if (token.substr(0, 3) == "eyJ" && end < value.size() && value[end] == '.') {
      std::size_t j = end;
      int dots = 0;
      while (j < value.size() && (is_token_char(value[j]) || value[j] == '.')) {
        dots += value[j] == '.';
        ++j;
      }
      if (dots == 2 && j - i >= 30) {
        spans.push_back({i, j});
        i = j;
        continue;
      }
    }
    if (secret) spans.push_back({i, end});
    i = end;
  }
}

// The part of a webhook address that is its secret: what follows a "hook", "hooks",
// "webhook" or "webhooks" path segment, and the whole path on a "hooks." host.
void webhook_paths(std::string_view value, std::vector<Span>& spans) {
  std::size_t search = 0;
  while (true) {
    const std::size_t mark = value.find("://", search);
    if (mark == std::string_view::npos) break;
    const std::size_t host_start = mark + 3;
    std::size_t end = host_start;
    while (end < value.size() && !is_space(value[end])) ++end;
    search = end > host_start ? end : host_start;
    const std::string_view url = value.substr(host_start, end - host_start);
    const std::size_t slash = url.find('/');
    if (slash == std::string_view::npos) continue;
    std::string host;
    for (char c : url.substr(0, slash)) host.push_back(ascii_lower(c));
    const std::size_t path_end = std::min(url.size(), url.find_first_of("?#", slash));
    std::size_t secret_from = std::string_view::npos;
    if (host.rfind("hooks.", 0) == 0) {
      const std::size_t second = url.find('/', slash + 1);
      if (second != std::string_view::npos && second < path_end) secret_from = second + 1;
    }
    std::size_t seg = slash + 1;
    while (secret_from == std::string_view::npos && seg < path_end) {
      std::size_t seg_end = url.find('/', seg);
      if (seg_end == std::string_view::npos || seg_end > path_end) seg_end = path_end;
      std::string word;
      for (char c : url.substr(seg, seg_end - seg)) word.push_back(ascii_lower(c));
      if ((word == "hook" || word == "hooks" || word == "webhook" || word == "webhooks") && seg_end < path_end) {
        secret_from = seg_end + 1;
      }
      seg = seg_end + 1;
    }
    if (secret_from != std::string_view::npos && secret_from < path_end) {
      spans.push_back({host_start + secret_from, host_start + path_end});
    }
  }
}

std::optional<std::string> apply(std::string_view value, std::vector<Span> spans) {
  if (spans.empty()) return std::nullopt;
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::string out;
  std::size_t copied = 0;
  for (const Span& s : spans) {
    if (s.end <= copied) continue;  // inside a span replaced already
    const std::size_t begin = std::max(s.begin, copied);
    out.append(value.substr(copied, begin - copied));
    if (begin == s.begin) out.append("***");
    copied = s.end;
  }
  out.append(value.substr(copied));
  return out;
}

}  // namespace

bool is_sensitive_name(std::string_view name) {
  if (name == "PWD" || name == "OLDPWD") return false;
  std::string upper(name);
  for (char& c : upper) c = ascii_upper(c);
  for (std::string_view word : sensitive_words) {
    if (upper.find(word) != std::string::npos) return true;
  }
  for (const std::string& part : name_parts(name)) {
    for (std::string_view word : sensitive_parts) {
      if (part == word) return true;
    }
  }
  return false;
}

std::optional<std::string> mask_url_passwords(std::string_view value) {
  std::vector<Span> spans;
  url_passwords(value, spans);
  return apply(value, std::move(spans));
}

std::optional<std::string> mask_secrets(std::string_view value) {
  std::vector<Span> spans;
  url_passwords(value, spans);
  secret_pairs(value, spans);
  prefixed_tokens(value, spans);
  webhook_paths(value, spans);
  return apply(value, std::move(spans));
}

}  // namespace corvane::hostprobe::env
