#include "reelwright/draft/script.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "reelwright/draft/draft_files.hpp"
#include "reelwright/draft/draft_reader.hpp"
#include "reelwright/draft/errors.hpp"
#include "reelwright/draft/paths.hpp"

namespace corvane::reelwright::draft {
namespace {

Micros now_micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Json& list_of(Json& parent, const char* key, Json fresh) {
  if (!parent.contains(key)) parent[key] = std::move(fresh);
  return parent[key];
}

}  // namespace

Script::Script(std::string name, std::filesystem::path folder, Json content, Json meta,
               std::optional<beneath::Root> opened)
    : name_(std::move(name)),
      folder_(std::move(folder)),
      opened_(std::move(opened)),
      content_(std::move(content)),
      meta_(std::move(meta)) {
  if (!meta_.is_object()) meta_ = Json::object();
}

Script Script::blank(std::string name, std::filesystem::path folder, int width, int height,
                     std::optional<beneath::Root> opened) {
  Json content = {{"id", new_id()},
                  {"name", name},
                  {"canvas_config", {{"width", width}, {"height", height}, {"ratio", "original"}}},
                  {"fps", 30.0},
                  {"duration", 0},
                  {"materials",
                   {{"videos", Json::array()},
                    {"audios", Json::array()},
                    {"texts", Json::array()},
                    {"video_effects", Json::array()},
                    {"audio_fades", Json::array()}}},
                  {"tracks", Json::array()},
                  {"version", 360000}};
  const Micros now = now_micros();
  Json meta = {{"draft_id", content["id"]},
               {"draft_name", name},
               {"tm_draft_create", now},
               {"tm_draft_modified", now},
               {"tm_duration", 0}};
  return Script(std::move(name), std::move(folder), std::move(content), std::move(meta), std::move(opened));
}

Json* Script::find_track(std::string_view name) {
  Json& tracks = list_of(content_, "tracks", Json::array());
  for (Json& track : tracks) {
    if (track.contains("name") && track["name"] == name) return &track;
  }
  return nullptr;
}

void Script::add_track(TrackType type, std::string_view name) {
  if (name.empty()) throw DraftError("A track needs a name");
  const char* kind = track_type_name(type);
  if (const Json* track = find_track(name)) {
    if ((*track)["type"] == kind) return;
    throw DraftError("Track '" + std::string(name) + "' already exists as a " + (*track)["type"].get<std::string>() +
                     " track");
  }
  content_["tracks"].push_back(Json{{"id", new_id()},
                                    {"type", kind},
                                    {"name", std::string(name)},
                                    {"attribute", 0},
                                    {"flag", 0},
                                    {"segments", Json::array()}});
}

void Script::add_segment(const Segment& segment, std::string_view track_name) {
  // Every key is added before a reference into the content is taken: adding a member
  // to an object can copy its other members elsewhere.
  list_of(content_, "materials", Json::object());
  for (const auto& [list, material] : segment.materials) {
    list_of(content_["materials"], list.c_str(), Json::array());
  }
  list_of(content_, "duration", 0);
  Json* track = find_track(track_name);
  const std::string quoted = "'" + std::string(track_name) + "'";
  if (track == nullptr) throw DraftError("No track named " + quoted);
  if ((*track)["type"] != track_type_name(segment.type)) {
    throw DraftError("A " + std::string(track_type_name(segment.type)) + " segment cannot go on the " +
                     (*track)["type"].get<std::string>() + " track " + quoted);
  }
  Json& segments = list_of(*track, "segments", Json::array());
  for (const Json& placed : segments) {
    const TimeRange other = stored_range(placed);
    if (segment.target.start < other.end() && other.start < segment.target.end()) {
      throw DraftError("The segment from " + seconds_text(segment.target.start) + " to " +
                       seconds_text(segment.target.end()) + " overlaps the one from " + seconds_text(other.start) +
                       " to " + seconds_text(other.end()) + " on track " + quoted);
    }
  }
  for (const auto& [list, material] : segment.materials) {
    content_["materials"][list].push_back(material);
  }
  segments.push_back(segment.entry);
  content_["duration"] = duration();
}

Micros Script::duration() const {
  Micros end = 0;
  if (!content_.contains("tracks")) return end;
  for (const Json& track : content_["tracks"]) {
    if (!track.contains("segments")) continue;
    for (const Json& placed : track["segments"]) end = std::max(end, stored_range(placed).end());
  }
  return end;
}

void Script::save() {
  content_["duration"] = duration();
  meta_["draft_id"] = content_.value("id", std::string());
  meta_["draft_name"] = name_;
  meta_["draft_fold_path"] = path_text(folder_);
  meta_["draft_root_path"] = path_text(folder_.parent_path());
  meta_["tm_duration"] = content_["duration"];
  meta_["tm_draft_modified"] = now_micros();
  if (!opened_) {
    try {
      opened_ = beneath::Root::open(path_text(folder_));
    } catch (const beneath::Error& e) {
      throw DraftError("Cannot write " + path_text(folder_) + ": " + std::strerror(e.code()));
    }
  }
  write_file_replacing(*opened_, kContentFile, dump_stored_json(content_));
  write_file_replacing(*opened_, kMetaFile, dump_stored_json(meta_));
}

}  // namespace corvane::reelwright::draft
