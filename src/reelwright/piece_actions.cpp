/*
 * Adds media, subtitles, background music and effects to a script held in memory and answers with
 * an Outcome. Each action runs its body in captured, so an expected failure outside the per-item
 * work ends the action with its own prefix before the error text. Inside item the same failure
 * becomes a warning and the loop moves on to the next entry. An entry's place in the caller's list
 * fixes its start time, so a skipped entry leaves its slot empty instead of pulling later ones
 * forward.
 */
#include "reelwright/piece_actions.hpp"

#include <cstdio>

#include "common/json_text.hpp"
#include "common/utf8.hpp"
#include "reelwright/draft/paths.hpp"
#include "reelwright/items.hpp"

namespace corvane::reelwright {
namespace {

using namespace draft;

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += separator;
    text += items[i];
  }
  return text;
}

// "0s", "5s", "10s": the start of slot i as a whole number of seconds.
std::string slot_start(std::size_t i) { return std::to_string(i * 5) + "s"; }

// The success answer: error and files stay unset, which tells the binding that they were not
// given.
Outcome done(Json data, std::string message, std::string output) {
  Outcome outcome;
  outcome.success = true;
  outcome.data = std::move(data);
  outcome.message = std::move(message);
  outcome.output = std::move(output);
  return outcome;
}

// Runs the action's body; what escapes it is the action's failure.
template <class Body>
Outcome captured(const char* prefix, Body&& body) {
  return on_expected_failure(body, [&](const std::string& text) { return Outcome::failure(prefix + text); });
}

// One item's work; its failure is logged by `warn` and the loop goes on.
template <class Body, class Warn>
void item(Body&& body, Warn&& warn) {
  on_expected_failure(body, warn);
}

}  // namespace

Outcome add_media(Script& script, const std::vector<std::string>& paths, std::string_view clip_duration, Log& log) {
  return captured(piece_texts::kAddMediaFailed, [&] {
    script.add_track(TrackType::video, "Video");
    std::vector<std::string> added;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::string& path = paths[i];
      // A missing file is skipped before any range or segment is built, so it costs one warning
      // and its slot.
      if (!draft::exists(path)) {
        log.warning("[jianying] Media does not exist: " + path);
        continue;
      }
      item(
          [&] {
            // The slot follows the index in `paths`, not the number added so far: with the second
            // of three paths missing, the third still starts at "10s". Because the range is built
            // inside the item, a duration that trange refuses gives a warning for the path and
            // does not end the action.
            const TimeRange range = trange(slot_start(i), clip_duration);
            if (is_audio_path(path)) {
              // Asked for only when an audio path turns up, so a list of pictures and videos gets
              // no audio track.
              script.add_track(TrackType::audio, "Audio");
              script.add_segment(audio_segment(path, range), "Audio");
            } else {
              script.add_segment(video_segment(path, range), "Video");
            }
            // Comes after add_segment, so a path whose segment failed is not among the added
            // files.
            added.push_back(base_name(path));
          },
          [&](const std::string& why) { log.warning("[jianying] Add media " + path + " failed: " + why); });
    }
    const std::string count = std::to_string(added.size());
    // Still a success when nothing could be added: the count is then 0 and the list empty.
    return done(Json{{"added_files", added}, {"count", added.size()}},
                "Added " + count + " media: " + join(added, ", "), "Added " + count + " media");
  });
}

Outcome add_text(Script& script, const std::vector<std::string>& texts, double font_size, std::string_view position,
                 Log& log) {
  return captured(piece_texts::kAddTextFailed, [&] {
    script.add_track(TrackType::text, "Subtitle");
    // Worked out once, outside the items, so an error here fails the whole action.
    const double y = subtitle_offset(position);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string& text = texts[i];
      item(
          [&] {
            TextStyle style;
            style.size = font_size;
            ClipSettings clip;
            clip.transform_y = y;
            TextBorder border;
            border.width = 30.0;
            // Half a second into the 5 s slot: text 0 starts at "0.5s", text 1 at "5.5s". With a
            // length of 4 s each text ends half a second before its slot does.
            const std::string start = json_text::float_repr(static_cast<double>(i) * 5 + 0.5) + "s";
            script.add_segment(text_segment(text, trange(start, "4s"), style, clip, border), "Subtitle");
          },
          [&](const std::string& why) {
            log.warning("[jianying] Add text '" + std::string(utf8::prefix(text, 20)) + "' failed: " + why);
          });
    }
    const std::string added = "Added " + std::to_string(texts.size()) + " subtitles";
    return done(Json{{"texts_added", texts.size()}}, added, added);
  });
}

Outcome add_audio(Script& script, const std::string& bgm_path, double volume, Log& log) {
  return captured(piece_texts::kAddAudioFailed, [&] {
    script.add_track(TrackType::audio, "BGM");
    // The material is read after the track is added, so an unreadable file fails the action but
    // leaves the "BGM" track in the script.
    const AudioMaterial material = audio_material(bgm_path);
    const Micros length = material.duration();
    // The music keeps its full length, given in microseconds so that nothing is lost to rounding:
    // 12.34 s becomes "12340000us".
    Segment segment = audio_segment(material, trange("0s", std::to_string(length) + "us"), volume);
    set_fade(segment, 1.0, 2.0);
    script.add_segment(segment, "BGM");
    const std::string name = base_name(bgm_path);
    char seconds[64];
    // For display only: 12340000 microseconds reads "12.3s".
    std::snprintf(seconds, sizeof seconds, "%.1fs", static_cast<double>(length) / 1e6);
    return done(Json{{"bgm", name}, {"duration", seconds}, {"volume", volume}}, "alreadyaddBGM: " + name,
                "BGMalreadyadd (Volume: " + json_text::float_repr(volume) + ")");
  });
}

Outcome add_effect(Script& script, const std::vector<std::string>& names, Log& log) {
  return captured(piece_texts::kAddEffectFailed, [&] {
    script.add_track(TrackType::effect, "Effect");
    std::vector<std::string> added;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      const SceneEffect* effect = find_scene_effect(name);
      // An unknown name is no exception but a null pointer, so it has to be caught before the
      // dereference below. Its slot stays empty.
      if (effect == nullptr) {
        log.warning("[jianying] Not foundEffect '" + name + "'，Skip");
        continue;
      }
      item(
          [&] {
            script.add_segment(effect_segment(*effect, trange(slot_start(i), "5s")), "Effect");
            added.push_back(name);
          },
          [&](const std::string& why) { log.warning("[jianying] Add effects '" + name + "' Failed: " + why); });
    }
    const std::string count = std::to_string(added.size());
    return done(Json{{"effects_added", added}}, "alreadyadd " + count + "  Effect: " + join(added, ", "),
                "add " + count + "  Effect");
  });
}

}  // namespace corvane::reelwright
