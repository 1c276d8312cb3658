#pragma once
// One draft as the editor stores it: its content (canvas, tracks of segments, the
// materials they use) and its meta record, edited in memory and written by save().
// A draft loaded from disk keeps everything it holds, also what this layer does not
// model, so that saving it loses nothing the editor wrote.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/beneath.hpp"

#include "reelwright/draft/segments.hpp"

namespace corvane::reelwright::draft {

inline constexpr const char* kContentFile = "draft_content.json";
inline constexpr const char* kMetaFile = "draft_meta_info.json";

class Script {
 public:
  // `content` must have passed check_draft_content (see draft_reader.hpp). `opened`
  // is the draft's folder as opened beneath the drafts folder, written through at
  // each save; without it, save opens `folder` by its path.
  Script(std::string name, std::filesystem::path folder, Json content, Json meta,
         std::optional<beneath::Root> opened = std::nullopt);

  // A draft with an empty timeline on a canvas of `width` x `height` pixels.
  static Script blank(std::string name, std::filesystem::path folder, int width, int height,
                      std::optional<beneath::Root> opened = std::nullopt);

  const std::string& name() const { return name_; }
  const std::filesystem::path& folder() const { return folder_; }
  const Json& content() const { return content_; }

  // Adds a track of that kind and name; one that already exists with that kind is
  // kept as it is. A name in use by a track of another kind is refused.
  void add_track(TrackType type, std::string_view name);

  // Places the segment on the named track, which must exist, be of the segment's
  // kind, and have no segment overlapping it.
  void add_segment(const Segment& segment, std::string_view track_name);

  // End of the last segment on any track.
  Micros duration() const;

  // Writes the content and the meta record into the draft's folder, each file
  // replaced whole so that a failed save leaves the previous one readable.
  void save();

 private:
  Json* find_track(std::string_view name);

  std::string name_;
  std::filesystem::path folder_;
  std::optional<beneath::Root> opened_;
  Json content_;
  Json meta_;
};

}  // namespace corvane::reelwright::draft
