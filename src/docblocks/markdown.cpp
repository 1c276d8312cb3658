#include "docblocks/markdown.hpp"

#include <optional>
#include <string>
#include <vector>

#include "calendar/pytext.hpp"
#include "common/utf8.hpp"

namespace corvane::docblocks {
namespace {

using std::string_view;

// Offset after the run of white space starting at `pos` (Unicode white space, the set
// that trimming removes).
std::size_t skip_space(string_view s, std::size_t pos) {
  while (pos < s.size()) {
    std::size_t next = pos;
    if (!utf8::is_space(utf8::next(s, next))) break;
    pos = next;
  }
  return pos;
}

bool space_at(string_view s, std::size_t pos) { return pos < s.size() && skip_space(s, pos) > pos; }

bool is_divider(string_view s) {
  if (s.size() < 3 || (s[0] != '-' && s[0] != '*' && s[0] != '_')) return false;
  return s.find_first_not_of(s[0]) == string_view::npos;
}

struct HeadingLine {
  int level;
  string_view text;  // after the marks and the white space that follows them
};

std::optional<HeadingLine> heading(string_view s) {
  const std::size_t marks = s.find_first_not_of('#');
  if (marks == 0 || marks == string_view::npos || marks > 3 || !space_at(s, marks)) return std::nullopt;
  const string_view text = s.substr(skip_space(s, marks));
  if (text.empty()) return std::nullopt;
  return HeadingLine{static_cast<int>(marks), text};
}

// A closing run of '#' and the white space around it comes off a heading's text.
std::string heading_text(string_view text) {
  text = utf8::trim(text);
  if (!text.empty() && text.back() == '#') {
    text = utf8::trim(text.substr(0, text.find_last_not_of('#') + 1));  // npos + 1: all marks
  }
  return std::string(text);
}

std::string quote_text(string_view s) {
  const std::size_t start = s.find_first_not_of("> ");
  return std::string(utf8::trim(start == string_view::npos ? string_view{} : s.substr(start)));
}

bool is_separator_row(string_view s) {
  if (s.empty()) return false;
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t c = utf8::next(s, pos);
    if (c != '|' && c != ':' && c != '-' && !utf8::is_space(c)) return false;
  }
  return true;
}

Json cells(string_view line) {
  Json out = Json::array();
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = line.find('|', start);
    const string_view piece =
        utf8::trim(line.substr(start, bar == string_view::npos ? string_view::npos : bar - start));
    if (!piece.empty()) out.push_back(std::string(piece));
    if (bar == string_view::npos) return out;
    start = bar + 1;
  }
}

// "- item" / "* item": the item text.
std::optional<string_view> bullet_item(string_view s) {
  if (s.empty() || (s[0] != '-' && s[0] != '*') || !space_at(s, 1)) return std::nullopt;
  const string_view text = s.substr(skip_space(s, 1));
  if (text.empty()) return std::nullopt;
  return text;
}

// Offset after "12." / "3)" and at least one white space character, or npos.
std::size_t numbered_start(string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t next = pos;
    if (calendar::pytext::decimal_value(utf8::next(s, next)) < 0) break;
    pos = next;
  }
  if (pos == 0 || pos >= s.size() || (s[pos] != '.' && s[pos] != ')') || !space_at(s, pos + 1)) {
    return string_view::npos;
  }
  return skip_space(s, pos + 1);
}

std::optional<string_view> numbered_item(string_view s) {
  const std::size_t start = numbered_start(s);
  if (start == string_view::npos || start >= s.size()) return std::nullopt;
  return s.substr(start);
}

// A paragraph runs on until a line that could start a block of another kind.
bool ends_paragraph(string_view t) {
  return t.empty() || t[0] == '#' || t.starts_with("- ") || t.starts_with("* ") ||
         numbered_start(t) != string_view::npos || t[0] == '>' || t.starts_with("---") ||
         t.find('|') != string_view::npos;
}

Json block(const char* type) {
  Json b = Json::object();
  b["type"] = type;
  return b;
}

class Converter {
 public:
  explicit Converter(string_view text) {
    std::size_t start = 0;
    while (true) {
      const std::size_t nl = text.find('\n', start);
      lines_.push_back(text.substr(start, nl == string_view::npos ? string_view::npos : nl - start));
      if (nl == string_view::npos) break;
      start = nl + 1;
    }
  }

  Json run() {
    for (std::size_t i = 0; i < lines_.size();) i = step(i);
    flush_list();
    return std::move(blocks_);
  }

 private:
  string_view line(std::size_t i) const { return utf8::trim(lines_[i]); }

  // Reads the block starting at line `i`; answers the first line not used up.
  std::size_t step(std::size_t i) {
    const string_view s = line(i);
    if (s.empty()) {
      flush_list();
      return i + 1;
    }
    if (is_divider(s)) {
      flush_list();
      blocks_.push_back(block("divider"));
      return i + 1;
    }
    if (const auto h = heading(s)) {
      flush_list();
      Json b = block(h->level == 1 ? "h1" : h->level == 2 ? "h2" : "h3");
      b["text"] = heading_text(h->text);
      blocks_.push_back(std::move(b));
      return i + 1;
    }
    if (s[0] == '>') {
      flush_list();
      Json b = block("callout");
      b["text"] = quote_text(s);
      b["style"] = "info";
      blocks_.push_back(std::move(b));
      return i + 1;
    }
    if (s.find('|') != string_view::npos && i + 1 < lines_.size() && is_separator_row(line(i + 1))) {
      return table(i);
    }
    if (const auto item = bullet_item(s)) {
      add_item("bullet", *item);
      return i + 1;
    }
    if (const auto item = numbered_item(s)) {
      add_item("numbered", *item);
      return i + 1;
    }
    return paragraph(i);
  }

  std::size_t table(std::size_t i) {
    flush_list();
    Json b = block("table");
    b["headers"] = cells(line(i));
    Json rows = Json::array();
    std::size_t next = i + 2;
    for (; next < lines_.size(); ++next) {
      const string_view row = line(next);
      if (row.empty() || row.find('|') == string_view::npos) break;
      rows.push_back(cells(row));
    }
    b["rows"] = std::move(rows);
    blocks_.push_back(std::move(b));
    return next;
  }

  std::size_t paragraph(std::size_t i) {
    flush_list();
    std::string text(line(i));
    std::size_t next = i + 1;
    for (; next < lines_.size(); ++next) {
      const string_view t = line(next);
      if (ends_paragraph(t)) break;
      text += ' ';
      text += t;
    }
    Json b = block("body");
    b["text"] = std::move(text);
    blocks_.push_back(std::move(b));
    return next;
  }

  void add_item(const char* type, string_view text) {
    if (list_type_ != type) {
      flush_list();
      list_type_ = type;
    }
    items_.push_back(std::string(utf8::trim(text)));
  }

  void flush_list() {
    if (!items_.empty()) {
      Json b = block(list_type_.c_str());
      b["items"] = std::move(items_);
      blocks_.push_back(std::move(b));
    }
    items_ = Json::array();
    list_type_.clear();
  }

  std::vector<string_view> lines_;
  Json blocks_ = Json::array();
  std::string list_type_;  // "bullet", "numbered", or empty when no list is open
  Json items_ = Json::array();
};

}  // namespace

Json markdown_to_blocks(string_view text) { return Converter(text).run(); }

}  // namespace corvane::docblocks
