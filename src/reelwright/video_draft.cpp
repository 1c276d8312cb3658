#include "reelwright/video_draft.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/json_text.hpp"
#include "common/utf8.hpp"
#include "reelwright/draft/draft_folder.hpp"
#include "reelwright/draft/paths.hpp"

namespace corvane::reelwright {
namespace {

using namespace draft;

// Seconds as the interpreter writes a float, then "s": "0.0s", "10.3s".
std::string seconds(double value) { return json_text::float_repr(value) + "s"; }

// Python's round() of a float to a whole number, written out in full.
std::string rounded(double value) {
  char text[400];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

template <class Body>
void guarded(Body&& body, const std::function<void(const std::string&)>& warn) {
  on_expected_failure(body, warn);
}

TextBorder black_border(double width) {
  TextBorder border;
  border.width = width;
  return border;
}

class VideoBuilder {
 public:
  VideoBuilder(const VideoRequest& request, Log& log) : r_(request), log_(log) {}

  // Answers a failure when no media file could be added.
  std::optional<Outcome> build(Script& script) {
    const double s = r_.step;
    if (!r_.media.empty() && !lay_media(script, s)) return Outcome::failure(video_texts::kNoMediaAdded);
    if (!r_.texts.empty()) lay_subtitles(script, s);
    if (!r_.texts.empty() && !r_.media.empty()) lay_title(script);
    if (!r_.effects.empty()) lay_effects(script, s);
    if (has_bgm()) lay_music(script);
    return std::nullopt;
  }

  double total() const { return static_cast<double>(std::max(r_.media.size(), r_.texts.size())) * r_.step; }
  bool has_bgm() const { return !r_.bgm_path.empty() && draft::exists(r_.bgm_path); }

 private:
  bool lay_media(Script& script, double s) {
    script.add_track(TrackType::video, "Video");
    std::size_t added = 0;
    for (std::size_t i = 0; i < r_.media.size(); ++i) {
      const std::string& path = r_.media[i];
      if (!draft::exists(path)) {
        log_.warning("[jianying] Media does not exist: " + path);
        continue;
      }
      guarded(
          [&] {
            const double start = static_cast<double>(i) * s;
            script.add_segment(video_segment(path, trange(seconds(start), seconds(s))), "Video");
            ++added;
            log_.info("[jianying] addMedia: " + base_name(path));
          },
          [&](const std::string& why) { log_.warning("[jianying] Failed to add media " + path + ": " + why); });
    }
    return added > 0;
  }

  void lay_subtitles(Script& script, double s) {
    script.add_track(TrackType::text, "Subtitle");
    ClipSettings clip;
    clip.transform_y = r_.subtitle_y;
    for (std::size_t i = 0; i < r_.texts.size(); ++i) {
      const std::string& text = r_.texts[i];
      guarded(
          [&] {
            TextStyle style;
            style.size = r_.font_size;
            const TimeRange range = trange(seconds(static_cast<double>(i) * s + 0.3), seconds(s - 0.5));
            script.add_segment(text_segment(text, range, style, clip, black_border(30.0)), "Subtitle");
            log_.info("[jianying] addSubtitle: " + std::string(utf8::prefix(text, 20)));
          },
          [&](const std::string& why) { log_.warning("[jianying] Failed to add text: " + why); });
    }
  }

  void lay_title(Script& script) {
    guarded(
        [&] {
          script.add_track(TrackType::text, "title");
          TextStyle style;
          style.size = 8.0;
          script.add_segment(text_segment(r_.title, trange("0.5s", "3s"), style, ClipSettings{}, black_border(40.0)),
                             "title");
        },
        [&](const std::string& why) { log_.warning("[jianying] addtitleFailed: " + why); });
  }

  void lay_effects(Script& script, double s) {
    script.add_track(TrackType::effect, "Effect");
    for (std::size_t i = 0; i < r_.effects.size(); ++i) {
      const std::string& name = r_.effects[i];
      guarded(
          [&] {
            const SceneEffect* effect = find_scene_effect(name);
            if (effect == nullptr) {
              log_.warning("[jianying] Not foundEffect '" + name + "'");
              return;
            }
            const TimeRange range = trange(seconds(static_cast<double>(i) * s), seconds(s));
            script.add_segment(effect_segment(*effect, range), "Effect");
            log_.info("[jianying] Add effects: " + name);
          },
          [&](const std::string& why) { log_.warning("[jianying] Add effects '" + name + "' Failed: " + why); });
    }
  }

  void lay_music(Script& script) {
    guarded(
        [&] {
          script.add_track(TrackType::audio, "BGM");
          const AudioMaterial material = audio_material(r_.bgm_path);
          const double length = static_cast<double>(material.duration()) / 1000000.0;
          const double music = std::min(length, total());
          Segment segment = audio_segment(material, trange("0s", seconds(music)), r_.bgm_volume);
          set_fade(segment, 1.0, 2.0);
          script.add_segment(segment, "BGM");
          log_.info("[jianying] addBGM: " + base_name(r_.bgm_path));
        },
        [&](const std::string& why) { log_.warning("[jianying] addBGMFailed: " + why); });
  }

  const VideoRequest& r_;
  Log& log_;
};

}  // namespace

Outcome create_video(const VideoRequest& request, const std::function<std::string()>& drafts_root, Log& log) {
  if (request.media.empty() && request.texts.empty()) {
    return Outcome::failure(video_texts::kNothingGiven);
  }
  // A step of no length would give every clip a zero or negative length; refused
  // before a draft folder is made.
  if (!std::isfinite(request.step) || request.step <= 0) {
    return Outcome::failure("Invalid clip_duration '" + request.clip_duration +
                            "': each clip must last longer than 0 seconds");
  }
  const auto failed = [&](const std::string& why) {
    log.error(std::string("[jianying] ") + video_texts::kFailed + why);
    return Outcome::failure(video_texts::kFailed + why);
  };
  return on_expected_failure(
      [&]() -> Outcome {
        const std::string root = drafts_root();
        DraftFolder folder(root);
        Script script = folder.create_draft(request.title, request.width, request.height);
        const std::string size = std::to_string(request.width) + "x" + std::to_string(request.height);
        log.info("[jianying] Draft created: " + request.title + " (" + size + ")");

        VideoBuilder builder(request, log);
        if (auto refused = builder.build(script)) return *refused;
        script.save();

        const bool has_bgm = builder.has_bgm();
        const std::string whole_seconds = rounded(builder.total());
        Outcome outcome;
        outcome.success = true;
        outcome.data = Json{{"draft_name", request.title},
                            {"drafts_root", root},
                            {"resolution", size},
                            {"media_count", request.media.size()},
                            {"text_count", request.texts.size()},
                            {"has_bgm", has_bgm},
                            {"effect_count", request.effects.size()},
                            {"estimated_duration", whole_seconds + "s"}};
        outcome.message = "VideoDraft '" + request.title + "' Created successfully！\n  Resolution: " + size +
                          "\n  Media: " + std::to_string(request.media.size()) +
                          "  \n  Subtitle: " + std::to_string(request.texts.size()) +
                          " item\n  Effect: " + std::to_string(request.effects.size()) +
                          "  \n  BGM: " + (has_bgm ? "alreadyadd" : "no") + "\n  estimatedHourlong: " + whole_seconds +
                          "seconds\n\npleaseinJianyinginRefreshView（RestartJianyingorpoint "
                          "enteroldDraftagainExitwill dolooktonewDraft）";
        outcome.output = "VideoDraft '" + request.title + "' Created successfully！pleaseinJianyinginRefreshView。";
        return outcome;
      },
      failed);
}

}  // namespace corvane::reelwright
