#pragma once
// A small streaming XML writer for the parts we generate. Text and attribute values
// are escaped, and characters that XML 1.0 cannot hold (control characters, U+FFFE,
// U+FFFF, broken UTF-8) are dropped rather than failing the document.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::ooxml {

// `text` without the characters an XML document cannot carry.
std::string xml_safe(std::string_view text);

// Appends `text` escaped for element content (quote true: for an attribute value).
void append_escaped(std::string& out, std::string_view text, bool quote);

class XmlWriter {
 public:
  explicit XmlWriter(bool declaration = true);

  // Element names are literals of the caller's; only values and texts are escaped.
  XmlWriter& open(std::string_view name);
  XmlWriter& attr(std::string_view name, std::string_view value);
  XmlWriter& attr(std::string_view name, const char* value) { return attr(name, std::string_view(value)); }
  XmlWriter& attr(std::string_view name, std::int64_t value);
  XmlWriter& attr(std::string_view name, int value) { return attr(name, static_cast<std::int64_t>(value)); }
  XmlWriter& text(std::string_view text);
  // Trusted markup of our own, written as it stands.
  XmlWriter& raw(std::string_view markup);
  XmlWriter& close();
  // open(name) + close(): an empty element.
  XmlWriter& empty(std::string_view name) { return open(name).close(); }

  std::size_t depth() const { return stack_.size(); }
  // The document; every open element is closed first.
  std::string finish();

 private:
  void end_start_tag();

  std::string out_;
  std::vector<std::string_view> stack_;
  bool start_open_ = false;
};

}  // namespace corvane::ooxml
