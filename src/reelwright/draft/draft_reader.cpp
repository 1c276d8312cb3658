#include "reelwright/draft/draft_reader.hpp"

#include <array>
#include <optional>

#include "reelwright/draft/errors.hpp"

namespace corvane::reelwright::draft {
namespace {

[[noreturn]] void refuse(const std::string& why) { throw DraftError(why); }

std::optional<Micros> bounded_time(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(kMaxTime)) return static_cast<Micros>(v);
  } else if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v >= 0 && v <= kMaxTime) return v;
  }
  return std::nullopt;
}

void check_optional_string(const Json& parent, const char* key, const std::string& where) {
  if (parent.contains(key) && !parent[key].is_string()) {
    refuse(where + ": \"" + key + "\" is not a text");
  }
}

void check_segment(const Json& segment, const std::string& where) {
  if (!segment.is_object()) refuse(where + " is not an object");
  if (!segment.contains("target_timerange") || !segment["target_timerange"].is_object()) {
    refuse(where + " has no time range");
  }
  const Json& range = segment["target_timerange"];
  if (!range.contains("start") || !range.contains("duration") || !bounded_time(range["start"]) ||
      !bounded_time(range["duration"])) {
    refuse(where + " has an invalid time range");
  }
}

void check_track(const Json& track, const std::string& where) {
  if (!track.is_object()) refuse(where + " is not an object");
  if (!track.contains("type") || !track["type"].is_string()) refuse(where + " has no kind");
  check_optional_string(track, "name", where);
  if (!track.contains("segments")) return;
  const Json& segments = track["segments"];
  if (!segments.is_array()) refuse(where + ": \"segments\" is not a list");
  for (std::size_t i = 0; i < segments.size(); ++i) {
    check_segment(segments[i], where + ", segment " + std::to_string(i + 1));
  }
}

}  // namespace

Json parse_stored_json(std::string_view text) {
  if (text.size() > kMaxDraftFileBytes) refuse("larger than 64 MiB");
  try {
    if (auto value = json_text::parse_within_depth(text, kMaxJsonDepth)) return std::move(*value);
  } catch (const Json::exception& e) {
    refuse(std::string("not valid JSON (") + e.what() + ")");
  }
  refuse("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
}

void check_draft_content(const Json& content) {
  if (!content.is_object()) refuse("the content is not an object");
  check_optional_string(content, "id", "the content");
  if (content.contains("tracks")) {
    const Json& tracks = content["tracks"];
    if (!tracks.is_array()) refuse("\"tracks\" is not a list");
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      check_track(tracks[i], "track " + std::to_string(i + 1));
    }
  }
  if (content.contains("materials")) {
    const Json& materials = content["materials"];
    if (!materials.is_object()) refuse("\"materials\" is not an object");
    static constexpr std::array<const char*, 5> kLists = {"videos", "audios", "texts", "video_effects", "audio_fades"};
    for (const char* list : kLists) {
      if (materials.contains(list) && !materials[list].is_array()) {
        refuse(std::string("materials \"") + list + "\" is not a list");
      }
    }
  }
}

Json read_draft_content(std::string_view text) {
  Json content = parse_stored_json(text);
  check_draft_content(content);
  return content;
}

TimeRange stored_range(const Json& segment) {
  const Json& range = segment["target_timerange"];
  return TimeRange{*bounded_time(range["start"]), *bounded_time(range["duration"])};
}

std::string dump_stored_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace corvane::reelwright::draft
