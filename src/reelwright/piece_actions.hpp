#pragma once
// The piece-by-piece actions on a draft ("add_media", "add_text", "add_audio",
// "add_effect"): each adds its track, then its items one slot of 5 s apart, and
// changes the draft in memory only. The caller has found the draft and read the
// parameters; a failure of one item is a warning, any other failure the action's.

#include <string>
#include <string_view>
#include <vector>

#include "reelwright/draft/script.hpp"
#include "reelwright/outcome.hpp"

namespace corvane::reelwright {

namespace piece_texts {
inline constexpr const char* kNoMediaPaths = "WeiProvidesMedia path";
inline constexpr const char* kNoTexts = "WeiProvidesText content";
inline constexpr const char* kNoEffectNames = "WeiProvidesEffectName";
inline constexpr const char* kAudioMissing = "AudioFile does not exist: ";
inline constexpr const char* kNoDraftOrName = "Please create draft first or provide draft_name";
inline constexpr const char* kNoDraft = "Please create draft first";
inline constexpr const char* kAddMediaFailed = "Failed to add media: ";
inline constexpr const char* kAddTextFailed = "Failed to add text: ";
inline constexpr const char* kAddAudioFailed = "Failed to add audio: ";
inline constexpr const char* kAddEffectFailed = "Failed to add effect: ";
}  // namespace piece_texts

Outcome add_media(draft::Script& script, const std::vector<std::string>& paths, std::string_view clip_duration,
                  Log& log);
Outcome add_text(draft::Script& script, const std::vector<std::string>& texts, double font_size,
                 std::string_view position, Log& log);
// `bgm_path` names an existing file.
Outcome add_audio(draft::Script& script, const std::string& bgm_path, double volume, Log& log);
Outcome add_effect(draft::Script& script, const std::vector<std::string>& names, Log& log);

}  // namespace corvane::reelwright
