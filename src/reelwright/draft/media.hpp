#pragma once
// What a draft needs to know of a media file, read from the file itself with
// FFmpeg's libavformat: what it is, how long it lasts and how large its picture is.

#include <string>

#include "reelwright/draft/time_text.hpp"

namespace corvane::reelwright::draft {

enum class MediaKind { video, photo, audio };

struct MediaInfo {
  MediaKind kind = MediaKind::video;
  Micros duration = 0;  // for a photo, the editor's fixed still length
  int width = 0;        // 0 for sound alone
  int height = 0;
  bool has_audio = false;
};

// How long the editor lets a still picture run.
inline constexpr Micros kPhotoDuration = Micros{10800} * 1000000;

// Probes the regular file at `path` (bytes as the file system takes them). A file
// that is missing, not regular, not media, or takes more than a few seconds to
// probe is refused with DraftError.
MediaInfo probe_media(const std::string& path);

}  // namespace corvane::reelwright::draft
