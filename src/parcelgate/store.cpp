#include "parcelgate/store.hpp"

#include <array>
#include <cstdio>
#include <random>

#include "common/utf8.hpp"

namespace corvane::parcelgate {

const std::vector<MimeRow>& mime_rows() {
  static const std::vector<MimeRow> rows = {
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {".txt", "text/plain"},
      {".csv", "text/csv"},
      {".md", "text/markdown"},
      {".json", "application/json"},
      {".html", "text/html"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".wav", "audio/wav"},
      {".webm", "video/webm"},
      {".ogg", "audio/ogg"},
      {".flac", "audio/flac"},
      {".zip", "application/zip"},
      {".tar.gz", "application/gzip"},
  };
  return rows;
}

namespace {

std::string_view lookup(std::string_view ending) {
  for (const MimeRow& row : mime_rows()) {
    if (row.ending == ending) return row.type;
  }
  return kOctetStream;
}

}  // namespace

std::string_view mime_type(std::string_view name) {
  // Every ending in the table is ASCII, and no other character lower-cases onto an
  // ASCII letter of it, so ASCII folding finds exactly the rows Unicode folding would.
  const std::string lower = utf8::ascii_lower(name);
  if (lower.ends_with(".tar.gz")) return lookup(".tar.gz");
  const auto dot = lower.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == lower.size()) return kOctetStream;
  return lookup(std::string_view(lower).substr(dot));
}

std::string new_file_id() {
  std::random_device source;  // the system's entropy, as uuid4 takes os.urandom
  std::array<unsigned char, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const unsigned int word = source();
    for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 0x0F];
  }
  return text.substr(0, 12);
}

std::string month_folder_name(const calendar::LocalDateTime& now) {
  char text[16];
  // As strftime("%Y-%m") writes it (the year unpadded, as glibc does).
  std::snprintf(text, sizeof text, "%d-%02d", now.year(), now.month());
  return text;
}

}  // namespace corvane::parcelgate
