#include "reelwright/draft/segments.hpp"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>

#include "common/json_text.hpp"
#include "common/utf8.hpp"
#include "reelwright/draft/errors.hpp"
#include "reelwright/draft/paths.hpp"

namespace corvane::reelwright::draft {
namespace {

Json range_json(TimeRange range) { return Json{{"start", range.start}, {"duration", range.duration}}; }

double finite_at_least(double value, double low, const char* what) {
  if (!std::isfinite(value) || value < low) {
    throw DraftError(std::string("Invalid ") + what + " " + json_text::float_repr(value));
  }
  return value;
}

std::string hex_color(const std::array<double, 3>& rgb) {
  char text[8];
  int channel[3];
  for (int i = 0; i < 3; ++i) {
    const double c = finite_at_least(rgb[static_cast<std::size_t>(i)], 0.0, "colour");
    channel[i] = static_cast<int>(std::lround(std::fmin(c, 1.0) * 255.0));
  }
  std::snprintf(text, sizeof text, "#%02X%02X%02X", channel[0], channel[1], channel[2]);
  return text;
}

Json plain_clip(double transform_y = 0.0) {
  return Json{{"alpha", 1.0},
              {"flip", {{"horizontal", false}, {"vertical", false}}},
              {"rotation", 0.0},
              {"scale", {{"x", 1.0}, {"y", 1.0}}},
              {"transform", {{"x", 0.0}, {"y", transform_y}}}};
}

Json segment_entry(const std::string& material_id, TimeRange target, Json source, Json clip) {
  return Json{{"id", new_id()},
              {"material_id", material_id},
              {"target_timerange", range_json(target)},
              {"source_timerange", std::move(source)},
              {"speed", 1.0},
              {"volume", 1.0},
              {"visible", true},
              {"clip", std::move(clip)},
              {"extra_material_refs", Json::array()},
              {"render_index", 0}};
}

// A segment of one material of its own, placed at `target`.
Segment of_material(TrackType type, TimeRange target, const char* list, const Json& fields, Json source, Json clip) {
  const std::string id = new_id();
  Json material = {{"id", id}};
  material.update(fields);
  Segment segment;
  segment.type = type;
  segment.target = target;
  segment.materials.emplace_back(list, std::move(material));
  segment.entry = segment_entry(id, target, std::move(source), std::move(clip));
  return segment;
}

void check_fits(const std::string& path, const MediaInfo& info, TimeRange target) {
  if (target.duration > info.duration) {
    throw DraftError("The clip of " + seconds_text(target.duration) + " is longer than '" + base_name(path) + "' (" +
                     seconds_text(info.duration) + ")");
  }
}

}  // namespace

const char* track_type_name(TrackType type) {
  switch (type) {
    case TrackType::video: return "video";
    case TrackType::audio: return "audio";
    case TrackType::text: return "text";
    case TrackType::effect: return "effect";
  }
  return "video";
}

std::string new_id() {
  static std::mutex lock;
  static std::mt19937_64 random{std::random_device{}()};
  std::uint64_t high, low;
  {
    std::lock_guard guard(lock);
    high = random();
    low = random();
  }
  char text[40];
  std::snprintf(text, sizeof text, "%08llX-%04llX-4%03llX-%04llX-%012llX", static_cast<unsigned long long>(high >> 32),
                static_cast<unsigned long long>((high >> 16) & 0xFFFF), static_cast<unsigned long long>(high & 0xFFF),
                static_cast<unsigned long long>(0x8000 | ((low >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return text;
}

AudioMaterial audio_material(const std::string& path) {
  AudioMaterial material{path, probe_media(path)};
  if (!material.info.has_audio) throw DraftError("'" + base_name(path) + "' holds no sound");
  return material;
}

Segment video_segment(const std::string& path, TimeRange target) {
  const MediaInfo info = probe_media(path);
  if (info.kind == MediaKind::audio) {
    throw DraftError("'" + base_name(path) + "' holds no picture for a video track");
  }
  check_fits(path, info, target);
  return of_material(TrackType::video, target, "videos",
                     Json{{"type", info.kind == MediaKind::photo ? "photo" : "video"},
                          {"material_name", base_name(path)},
                          {"path", path},
                          {"duration", info.duration},
                          {"width", info.width},
                          {"height", info.height},
                          {"has_audio", info.has_audio}},
                     range_json({0, target.duration}), plain_clip());
}

Segment audio_segment(const std::string& path, TimeRange target, double volume) {
  return audio_segment(audio_material(path), target, volume);
}

Segment audio_segment(const AudioMaterial& material, TimeRange target, double volume) {
  finite_at_least(volume, 0.0, "volume");
  check_fits(material.path, material.info, target);
  Segment segment = of_material(TrackType::audio, target, "audios",
                                Json{{"type", "extract_music"},
                                     {"name", base_name(material.path)},
                                     {"path", material.path},
                                     {"duration", material.duration()}},
                                range_json({0, target.duration}), nullptr);
  segment.entry["volume"] = volume;
  return segment;
}

void set_fade(Segment& segment, double fade_in, double fade_out) {
  if (segment.type != TrackType::audio) throw DraftError("Only sound can fade");
  const double max_seconds = static_cast<double>(kMaxTime) / 1e6;
  if (finite_at_least(fade_in, 0.0, "fade") > max_seconds || finite_at_least(fade_out, 0.0, "fade") > max_seconds) {
    throw DraftError("Invalid fade: too long");
  }
  // A second call replaces the fades rather than stacking them.
  for (auto it = segment.materials.begin(); it != segment.materials.end();) {
    it = it->first == "audio_fades" ? segment.materials.erase(it) : it + 1;
  }
  const std::string id = new_id();
  segment.materials.emplace_back("audio_fades", Json{{"id", id},
                                                     {"type", "audio_fade"},
                                                     {"fade_in_duration", std::llround(fade_in * 1e6)},
                                                     {"fade_out_duration", std::llround(fade_out * 1e6)}});
  segment.entry["extra_material_refs"] = Json::array({id});
}

Segment text_segment(const std::string& text, TimeRange target, const TextStyle& style, const ClipSettings& clip,
                     const TextBorder& border) {
  const double size = finite_at_least(style.size, 0.0, "font size");
  if (size == 0.0) throw DraftError("Invalid font size 0");
  finite_at_least(border.alpha, 0.0, "border alpha");
  finite_at_least(border.width, 0.0, "border width");
  if (!std::isfinite(clip.transform_y)) throw DraftError("Invalid text position");
  const std::string border_color = hex_color(border.color);

  const Json styled = {
      {"text", text},
      {"styles",
       Json::array({{{"range", {0, utf8::length(text)}},
                     {"size", size},
                     {"fill", {{"content", {{"solid", {{"color", {1.0, 1.0, 1.0}}}}}}}},
                     {"strokes", Json::array({{{"content",
                                                {{"solid",
                                                  {{"color", {border.color[0], border.color[1], border.color[2]}},
                                                   {"alpha", border.alpha}}}}},
                                               {"width", border.width}}})}}})}};
  return of_material(TrackType::text, target, "texts",
                     Json{{"type", "text"},
                          {"content", styled.dump(-1, ' ', false, Json::error_handler_t::replace)},
                          {"font_size", size},
                          {"text_color", "#FFFFFF"},
                          {"border_color", border_color},
                          {"border_alpha", border.alpha},
                          {"border_width", border.width}},
                     nullptr, plain_clip(clip.transform_y));
}

Segment effect_segment(const SceneEffect& effect, TimeRange target) {
  return of_material(
      TrackType::effect, target, "video_effects",
      Json{{"type", "video_effect"}, {"name", std::string(effect.name)}, {"category_name", "scene"}, {"value", 1.0}},
      nullptr, nullptr);
}

}  // namespace corvane::reelwright::draft
