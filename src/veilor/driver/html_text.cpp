#include "veilor/driver/html_text.hpp"

#include <cctype>
#include <cstdint>

#include "common/utf8.hpp"

namespace corvane::veilor::driver {

namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The named references that matter in practice; others stay as written.
const char* named_entity(std::string_view name) {
  static const std::pair<const char*, const char*> table[] = {
      {"amp", "&"},      {"lt", "<"},       {"gt", ">"},       {"quot", "\""},
      {"apos", "'"},     {"nbsp", "\u00a0"}, {"copy", "\u00a9"}, {"reg", "\u00ae"},
      {"eacute", "\u00e9"}, {"egrave", "\u00e8"}, {"agrave", "\u00e0"}, {"uuml", "\u00fc"},
      {"ouml", "\u00f6"}, {"auml", "\u00e4"}, {"szlig", "\u00df"}, {"hellip", "\u2026"},
      {"mdash", "\u2014"}, {"ndash", "\u2013"}, {"laquo", "\u00ab"}, {"raquo", "\u00bb"}};
  for (const auto& [n, v] : table) {
    if (name == n) return v;
  }
  return nullptr;
}

void append_decoded(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    const std::size_t semi = text.find(';', i + 1);
    if (semi == std::string_view::npos || semi - i > 12) {
      out += text[i++];
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      std::uint32_t cp = 0;
      bool ok = name.size() > (hex ? 2u : 1u);
      for (std::size_t k = hex ? 2 : 1; ok && k < name.size(); ++k) {
        const char c = name[k];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) ok = false;
        else cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        if (cp > 0x10FFFF) ok = false;
      }
      if (ok && cp != 0 && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        utf8::append(out, static_cast<char32_t>(cp));
        i = semi + 1;
        continue;
      }
    } else if (const char* value = named_entity(name)) {
      out += value;
      i = semi + 1;
      continue;
    }
    out += text[i++];
  }
}

void add_piece(std::string& out, std::string_view raw) {
  std::string decoded;
  append_decoded(decoded, raw);
  const std::string_view piece = utf8::trim(decoded);
  if (piece.empty()) return;
  if (!out.empty()) out += '\n';
  out += piece;
}

}  // namespace

std::string html_to_text(std::string_view html) {
  std::string out;
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t lt = html.find('<', i);
    add_piece(out, html.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i));
    if (lt == std::string_view::npos) break;
    if (html.compare(lt, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", lt + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    const std::size_t gt = html.find('>', lt + 1);
    if (gt == std::string_view::npos) break;  // a tag cut short: nothing more to read
    std::size_t name_end = lt + 1;
    while (name_end < gt && (std::isalnum(static_cast<unsigned char>(html[name_end])) || html[name_end] == '-')) {
      ++name_end;
    }
    const std::string name = lower_ascii(html.substr(lt + 1, name_end - lt - 1));
    i = gt + 1;
    if (name == "script" || name == "style" || name == "template" || name == "noscript") {
      // Raw text up to the matching end tag, whatever it holds.
      const std::string close = "</" + name;
      std::size_t at = i;
      for (;;) {
        const std::size_t found = html.find("</", at);
        if (found == std::string_view::npos) {
          at = html.size();
          break;
        }
        if (lower_ascii(html.substr(found, close.size())) == close) {
          at = found;
          break;
        }
        at = found + 2;
      }
      const std::size_t end = html.find('>', at);
      i = end == std::string_view::npos ? html.size() : end + 1;
    }
  }
  return out;
}

}  // namespace corvane::veilor::driver
