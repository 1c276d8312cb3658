#include "reelwright/items.hpp"

#include <array>

#include "common/utf8.hpp"
#include "reelwright/draft/paths.hpp"

namespace corvane::reelwright {

std::vector<std::string> split_items(std::string_view text, std::string_view separator) {
  std::vector<std::string> items;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(separator, from);
    const std::string_view piece =
        utf8::trim(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (!piece.empty()) items.emplace_back(piece);
    if (at == std::string_view::npos) break;
    from = at + separator.size();
  }
  return items;
}

std::string lower_extension(std::string_view path) {
  const std::string name = draft::base_name(path);
  const std::size_t first = name.find_first_not_of('.');
  if (first == std::string::npos) return "";
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < first) return "";
  std::string extension = name.substr(dot);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

bool is_audio_path(std::string_view path) {
  static constexpr std::array<std::string_view, 5> kAudio = {".mp3", ".wav", ".aac", ".flac", ".m4a"};
  const std::string extension = lower_extension(path);
  for (std::string_view audio : kAudio) {
    if (extension == audio) return true;
  }
  return false;
}

double subtitle_offset(std::string_view position) {
  if (position == "top") return 0.7;
  if (position == "center") return 0.0;
  return -0.75;
}

}  // namespace corvane::reelwright
