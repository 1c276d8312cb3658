#pragma once
// The one-shot video draft ("create_video"): a new draft with the media laid one
// step apart, a subtitle under each slot, a title, scene effects and background
// music, saved at once. Its step follows the clip duration.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reelwright/outcome.hpp"

namespace corvane::reelwright {

struct VideoRequest {
  std::string title;
  std::vector<std::string> media;
  std::vector<std::string> texts;
  std::vector<std::string> effects;
  std::string bgm_path;
  std::int64_t width = 1920;
  std::int64_t height = 1080;
  double step = 5.0;          // seconds, read from the clip duration
  std::string clip_duration;  // as given, for the refusal of a step that is no length
  double font_size = 6.0;
  double bgm_volume = 0.5;
  double subtitle_y = -0.75;
};

namespace video_texts {
inline constexpr const char* kNothingGiven = "pleaseProvidestofewMon Media pathorText content";
inline constexpr const char* kNoMediaAdded = "thehasMediaFileallCannotadd，pleaseCheckFile path";
inline constexpr const char* kFailed = "Failed to create video: ";
}  // namespace video_texts

// `drafts_root` answers the drafts folder (or throws, which fails the action).
Outcome create_video(const VideoRequest& request, const std::function<std::string()>& drafts_root, Log& log);

}  // namespace corvane::reelwright
