#pragma once
// Segments and the materials they bring, built before they are placed on a track.
// Building one reads what it needs (a media file's length and size) and refuses
// values the editor could not show.

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "common/json_text.hpp"

#include "reelwright/draft/effects.hpp"
#include "reelwright/draft/media.hpp"
#include "reelwright/draft/time_text.hpp"

namespace corvane::reelwright::draft {

using Json = corvane::json_text::Json;

enum class TrackType { video, audio, text, effect };
const char* track_type_name(TrackType type);

struct Segment {
  TrackType type = TrackType::video;
  TimeRange target;
  Json entry;  // the track's record of it
  // The materials it refers to, each with the name of its list under "materials".
  std::vector<std::pair<std::string, Json>> materials;
};

struct AudioMaterial {
  std::string path;
  MediaInfo info;
  Micros duration() const { return info.duration; }
};

// Probes `path`; refuses a file without sound.
AudioMaterial audio_material(const std::string& path);

struct TextStyle {
  double size = 8.0;
};
struct ClipSettings {
  double transform_y = 0.0;  // vertical offset; 1 is the top edge, -1 the bottom one
};
struct TextBorder {
  double alpha = 1.0;
  std::array<double, 3> color{0.0, 0.0, 0.0};  // red, green, blue from 0 to 1
  double width = 40.0;
};

// A clip of a video or a still picture; a clip may not run past the end of a video.
Segment video_segment(const std::string& path, TimeRange target);
// A clip of sound; a clip may not run past the end of the file.
Segment audio_segment(const std::string& path, TimeRange target, double volume = 1.0);
Segment audio_segment(const AudioMaterial& material, TimeRange target, double volume = 1.0);
// Fades of an audio segment, in seconds.
void set_fade(Segment& segment, double fade_in, double fade_out);

Segment text_segment(const std::string& text, TimeRange target, const TextStyle& style, const ClipSettings& clip,
                     const TextBorder& border);
Segment effect_segment(const SceneEffect& effect, TimeRange target);

// A fresh random id in the editor's style (upper-case UUID).
std::string new_id();

}  // namespace corvane::reelwright::draft
