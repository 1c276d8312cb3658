/*
 * Decodes, measures, cuts and trims UTF-8 text that may be malformed. The functions that walk code
 * points rely on sequence_length for the size of each step. Where it reports 0, they step over one
 * byte and treat it as one character, so they always move forward and agree on where characters
 * begin. The cutting functions return views into the caller's text, which must outlive them.
 */
#include "common/utf8.hpp"

namespace corvane::utf8 {
namespace {

// Byte count of a well-formed sequence starting at `pos`, or 0 when malformed.
std::size_t sequence_length(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t need;
  if (lead < 0x80) return 1;
  // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so neither is
  // a lead byte.
  if (lead >= 0xC2 && lead <= 0xDF)
    need = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    need = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    need = 4;
  else
    return 0;
  if (pos + need > text.size()) return 0;
  for (std::size_t i = 1; i < need; ++i) {
    if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 0;
  }
  // Reading a second byte is in bounds here, since need is at least 2 and the length was checked.
  const auto second = static_cast<unsigned char>(text[pos + 1]);
  if (lead == 0xE0 && second < 0xA0) return 0;  // overlong
  if (lead == 0xED && second > 0x9F) return 0;  // surrogate
  if (lead == 0xF0 && second < 0x90) return 0;  // overlong
  if (lead == 0xF4 && second > 0x8F) return 0;  // above U+10FFFF
  return need;
}

}  // namespace

// Needs pos < text.size(). The bytes E2 82 AC give 0x2000 | 0x80 | 0x2C = U+20AC and move pos by
// 3; a lone E2 gives U+FFFD and moves it by 1.
char32_t next(std::string_view text, std::size_t& pos) {
  const std::size_t n = sequence_length(text, pos);
  if (n == 0) {
    ++pos;
    return 0xFFFD;
  }
  const auto b0 = static_cast<unsigned char>(text[pos]);
  char32_t cp;
  switch (n) {
    case 1: cp = b0; break;
    case 2: cp = ((b0 & 0x1F) << 6) | (text[pos + 1] & 0x3F); break;
    case 3: cp = ((b0 & 0x0F) << 12) | ((text[pos + 1] & 0x3F) << 6) | (text[pos + 2] & 0x3F); break;
    default:
      cp = ((b0 & 0x07) << 18) | ((text[pos + 1] & 0x3F) << 12) | ((text[pos + 2] & 0x3F) << 6) |
           (text[pos + 3] & 0x3F);
  }
  pos += n;
  return cp;
}

std::size_t length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t n = sequence_length(text, pos);
    pos += n ? n : 1;
    ++count;
  }
  return count;
}

std::string_view prefix(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < count && pos < text.size(); ++i) {
    const std::size_t n = sequence_length(text, pos);
    pos += n ? n : 1;
  }
  return text.substr(0, pos);
}

std::string_view prefix_bytes(std::string_view text, std::size_t max_bytes) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t n = sequence_length(text, pos);
    const std::size_t step = n ? n : 1;
    // pos never passes max_bytes, so the subtraction cannot wrap. With a limit of 2, "a" followed
    // by a two-byte character yields just "a", as 2 > 2 - 1.
    if (step > max_bytes - pos) break;
    pos += step;
  }
  return text.substr(0, pos);
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_space(char32_t c) {
  // The characters for which the interpreter's str.isspace() holds.
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    if (!is_space(next(text, pos))) break;
    begin = pos;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    // Stops after four bytes, the longest sequence, so a long run of stray continuation bytes is
    // not scanned to its beginning.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) {
      --start;
    }
    std::size_t pos = start;
    const char32_t cp = next(text, pos);
    // The decoded character must end exactly at end. For "x", a space and a stray 0x80, start
    // lands on the space but pos stops one byte short, so the malformed tail is kept.
    if (pos != end || !is_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte sequences are all 0x80 or above, so they stay unchanged and the length
    // does too.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace corvane::utf8
