#include "helmcall/guard.hpp"

#include <charconv>

#include "common/utf8.hpp"
#include "common/percent.hpp"

namespace corvane::helmcall {
namespace {

constexpr int kDecodePasses = 3;

// RFC 3986 section 5.2.4 on a path whose slashes are already single.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> kept;
  std::size_t pos = 0;
  const bool absolute = path.starts_with('/');
  if (absolute) pos = 1;
  bool trailing = false;
  while (pos <= path.size()) {
    const std::size_t end = std::min(path.find('/', pos), path.size());
    const std::string_view segment = path.substr(pos, end - pos);
    const bool last = end == path.size();
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      trailing = true;
    } else if (segment == ".") {
      trailing = true;
    } else {
      kept.push_back(segment);
      trailing = false;
    }
    if (last) break;
    pos = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // "/a/b/.." is "/a/": the dot segment leaves its slash behind.
  if (trailing && !kept.empty() && !out.ends_with('/')) out += '/';
  return out;
}

bool is_loopback(std::string_view host) {
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  if (host == "::1" || host == "0:0:0:0:0:0:0:1") return true;
  std::string_view v4 = host;
  if (v4.starts_with("::ffff:")) v4.remove_prefix(7);
  // A dotted IPv4 address in 127.0.0.0/8: four decimal parts, each below 256.
  int parts = 0;
  int first = -1;
  std::size_t pos = 0;
  while (pos <= v4.size()) {
    const std::size_t end = std::min(v4.find('.', pos), v4.size());
    const std::string_view part = v4.substr(pos, end - pos);
    int value = -1;
    const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || part.size() > 3 || ec != std::errc() || ptr != part.data() + part.size() || value > 255) {
      return false;
    }
    if (parts == 0) first = value;
    ++parts;
    if (end == v4.size()) break;
    pos = end + 1;
  }
  return parts == 4 && first == 127;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The routed form is compared without case, as a server that ignores case routes:
// ASCII letters lower-cased, and the two other letters whose case folding is ASCII
// (LATIN SMALL LETTER LONG S is "s", KELVIN SIGN is "k").
std::string fold_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "\xC5\xBF") {
      out += 's';
      ++i;
    } else if (text.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 2;
    } else {
      const char c = text[i];
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return out;
}

}  // namespace

std::string routed_path(std::string_view path) {
  std::string text(path.substr(0, std::min(path.find_first_of("?#"), path.size())));
  // The server decodes once, and each proxy before it may again; more passes than
  // that only cost time (a chain of "%25" would take one pass per link).
  for (int pass = 0; pass < kDecodePasses; ++pass) {
    std::string decoded = percent_decode(text);
    if (decoded == text) break;
    text = std::move(decoded);
  }
  // A decoded "?" or "#" is part of the path the server sees, not a query. A server
  // may read a backslash as "/" (as Windows paths and some frameworks do): so here too.
  std::string single;
  single.reserve(text.size());
  for (char c : fold_case(text)) {
    if (c == '\\') c = '/';
    if (c == '/' && single.ends_with('/')) continue;
    single += c;
  }
  return remove_dot_segments(single);
}

bool matches_any(std::string_view routed, const std::vector<std::string>& entries) {
  for (const std::string& given : entries) {
    const std::string entry = fold_case(given);
    if (routed == entry) return true;
    if (routed.size() > entry.size() && routed.starts_with(entry) && routed[entry.size()] == '/') {
      return true;
    }
  }
  return false;
}

bool under_api(std::string_view routed) { return routed.starts_with("/api/"); }

bool creates_agent(std::string_view method, std::string_view routed) {
  if (method != "POST") return false;
  while (routed.size() > 1 && routed.ends_with('/')) routed.remove_suffix(1);
  return routed == "/api/agents";
}

int timeout_seconds(std::string_view path) { return path.find("/upload") != std::string_view::npos ? 120 : 60; }

bool token_may_go_to(std::string_view host, std::string_view allowed_hosts) {
  const std::string name = utf8::ascii_lower(host);
  if (is_loopback(name)) return true;
  std::size_t pos = 0;
  while (pos <= allowed_hosts.size()) {
    const std::size_t end = std::min(allowed_hosts.find(',', pos), allowed_hosts.size());
    const std::string entry = utf8::ascii_lower(trim_blanks(allowed_hosts.substr(pos, end - pos)));
    if (!entry.empty() && entry == name) return true;
    if (end == allowed_hosts.size()) break;
    pos = end + 1;
  }
  return false;
}

}  // namespace corvane::helmcall
