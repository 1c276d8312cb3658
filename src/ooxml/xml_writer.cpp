#include "ooxml/xml_writer.hpp"

#include "common/utf8.hpp"

namespace corvane::ooxml {
namespace {

bool xml_char(char32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

// Walks `text` by code point, handing each XML-safe one (as its bytes) to `emit`.
// Broken UTF-8 decodes as U+FFFD in utf8::next, which is not what the bytes said, so
// those bytes are dropped too.
template <typename Emit>
void each_safe(std::string_view text, Emit&& emit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = utf8::next(text, pos);
    const std::string_view bytes = text.substr(start, pos - start);
    if (c == 0xFFFD && bytes != "\xEF\xBF\xBD") continue;
    if (!xml_char(c)) continue;
    emit(c, bytes);
  }
}

bool plain_ascii(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) return false;
  }
  return true;
}

}  // namespace

std::string xml_safe(std::string_view text) {
  if (plain_ascii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  each_safe(text, [&](char32_t, std::string_view bytes) { out.append(bytes); });
  return out;
}

void append_escaped(std::string& out, std::string_view text, bool quote) {
  const auto put = [&](char32_t c, std::string_view bytes) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (quote)
          out += "&quot;";
        else
          out += '"';
        break;
      // Attribute values lose raw white space to normalisation; references keep it.
      case '\t':
        if (quote)
          out += "&#9;";
        else
          out += '\t';
        break;
      case '\n':
        if (quote)
          out += "&#10;";
        else
          out += '\n';
        break;
      case '\r': out += "&#13;"; break;
      default: out.append(bytes);
    }
  };
  if (plain_ascii(text)) {
    for (const char ch : text) put(static_cast<unsigned char>(ch), std::string_view(&ch, 1));
    return;
  }
  each_safe(text, put);
}

XmlWriter::XmlWriter(bool declaration) {
  out_.reserve(4096);
  if (declaration) out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
}

void XmlWriter::end_start_tag() {
  if (start_open_) {
    out_ += '>';
    start_open_ = false;
  }
}

XmlWriter& XmlWriter::open(std::string_view name) {
  end_start_tag();
  out_ += '<';
  out_.append(name);
  stack_.push_back(name);
  start_open_ = true;
  return *this;
}

XmlWriter& XmlWriter::attr(std::string_view name, std::string_view value) {
  out_ += ' ';
  out_.append(name);
  out_ += "=\"";
  append_escaped(out_, value, true);
  out_ += '"';
  return *this;
}

XmlWriter& XmlWriter::attr(std::string_view name, std::int64_t value) {
  out_ += ' ';
  out_.append(name);
  out_ += "=\"";
  out_ += std::to_string(value);
  out_ += '"';
  return *this;
}

XmlWriter& XmlWriter::text(std::string_view text) {
  end_start_tag();
  append_escaped(out_, text, false);
  return *this;
}

XmlWriter& XmlWriter::raw(std::string_view markup) {
  end_start_tag();
  out_.append(markup);
  return *this;
}

XmlWriter& XmlWriter::close() {
  if (stack_.empty()) return *this;
  if (start_open_) {
    out_ += "/>";
    start_open_ = false;
  } else {
    out_ += "</";
    out_.append(stack_.back());
    out_ += '>';
  }
  stack_.pop_back();
  return *this;
}

std::string XmlWriter::finish() {
  while (!stack_.empty()) close();
  return std::move(out_);
}

}  // namespace corvane::ooxml
