#pragma once
// How the skill reads its list parameters and media paths.

#include <string>
#include <string_view>
#include <vector>

namespace corvane::reelwright {

// Split at every `separator`, each piece stripped of white space at both ends, empty
// pieces dropped; order and repeats kept.
std::vector<std::string> split_items(std::string_view text, std::string_view separator);

// The extension from the base name's last dot, lower-cased; "" when the name has
// none (a name that only begins with dots has none).
std::string lower_extension(std::string_view path);

// ".mp3", ".wav", ".aac", ".flac" or ".m4a".
bool is_audio_path(std::string_view path);

// Vertical place of a subtitle: "top" 0.7, "center" 0.0, "bottom" and anything else -0.75.
double subtitle_offset(std::string_view position);

}  // namespace corvane::reelwright
