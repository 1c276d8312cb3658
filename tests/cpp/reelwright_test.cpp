// The reelwright core on its own: time texts, media read with libavformat from real
// files made here by ffmpeg, tracks and segments, draft folders written and read
// back, the stored-draft reader's refusals, the platform rules for the drafts folder,
// the piece-by-piece and one-shot actions, and the export script and its report.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "reelwright/draft/draft_files.hpp"
#include "reelwright/draft/draft_folder.hpp"
#include "reelwright/draft/draft_reader.hpp"
#include "reelwright/draft/errors.hpp"
#include "reelwright/draft/export_controller.hpp"
#include "reelwright/draft/media.hpp"
#include "reelwright/export_job.hpp"
#include "reelwright/items.hpp"
#include "reelwright/piece_actions.hpp"
#include "reelwright/platform_paths.hpp"
#include "reelwright/video_draft.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::reelwright;
using draft::DraftError;
using draft::Json;
using draft::Micros;

namespace {

// mkdtemp replaces the XXXXXX in place, so the pattern must be a writable string, and what is
// returned is the name of the folder really made. The caller owns the folder and has to remove it.
std::string make_scratch() {
  std::string pattern = (fs::temp_directory_path() / "reelwright-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Real media, made once for the whole binary: a 2 s tone, a 64x48 picture and a 6 s
// 320x240 video with sound.
struct Media {
  // Must stay the first member: members are initialised in the order they are declared, and the
  // three paths below are built from this one.
  std::string dir = make_scratch();
  std::string wav = dir + "/tone.wav";
  std::string png = dir + "/still.png";
  std::string mp4 = dir + "/clip.mp4";

  // The inputs come from ffmpeg's lavfi generators, so no sample files have to be kept with the
  // tests. A failing ffmpeg throws out of the constructor and so fails the test that first asked
  // for media.
  Media() {
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", wav});
    // The color source has no end of its own; -frames:v 1 is what stops ffmpeg after a single
    // picture.
    ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48", "-frames:v", "1", png});
    // The 6 s length matters to the tests below: a 5 s clip fits in it, while a 7 s clip has to be
    // refused.
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=6", "-f", "lavfi", "-i", "sine=duration=6",
            "-shortest", "-c:v", "mpeg4", "-c:a", "aac", mp4});
  }
  ~Media() { fs::remove_all(dir); }

  // -nostdin keeps ffmpeg from waiting on the terminal and -y from asking before it overwrites; a
  // run that hangs is cut off after 60 s. The caller's arguments go last because ffmpeg expects
  // inputs, then output options, then the output path.
  static void ffmpeg(std::vector<std::string> args) {
    process::Options options;
    options.argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.timeout = std::chrono::seconds(60);
    const auto result = process::run(options);
    if (!result.ok()) throw std::runtime_error("ffmpeg failed: " + result.error + result.err);
  }
};

// The local static is built at the first call, so a run of tests that need no media never starts
// ffmpeg. It lives until the program ends, when its destructor removes the folder; tests must only
// read these files, as they all share them.
const Media& media() {
  static const Media made;
  return made;
}

// Keeps the lines in the order they arrive, with their level, so that a test can compare exact
// wording and count. Nothing is dropped until a test clears lines itself.
struct RecordingLog : Log {
  std::vector<std::pair<std::string, std::string>> lines;
  void info(const std::string& t) override { lines.emplace_back("info", t); }
  void warning(const std::string& t) override { lines.emplace_back("warning", t); }
  void error(const std::string& t) override { lines.emplace_back("error", t); }
  // Returns copies in order of arrival, so a result is not changed by later logging.
  std::vector<std::string> at(const std::string& level) const {
    std::vector<std::string> out;
    for (const auto& [l, t] : lines) {
      if (l == level) out.push_back(t);
    }
    return out;
  }
};

// A folder for one test, removed when the test's scope ends, also when a failed ASSERT returns
// early. Declared first in the tests, it is destroyed last, after the scripts and folders that use
// it.
struct Scratch {
  std::string dir = make_scratch();
  ~Scratch() { fs::remove_all(dir); }
};

const Json& track_named(const Json& content, const std::string& name) {
  for (const Json& track : content["tracks"]) {
    if (track.value("name", "") == name) return track;
  }
  throw std::runtime_error("no track " + name);
}

// Gives start and duration, not start and end, in microseconds and in stored order: a 1 s clip
// placed at 10 s reads as {10000000, 1000000}.
std::vector<std::pair<Micros, Micros>> ranges(const Json& track) {
  std::vector<std::pair<Micros, Micros>> out;
  for (const Json& s : track["segments"]) {
    out.emplace_back(s["target_timerange"]["start"], s["target_timerange"]["duration"]);
  }
  return out;
}

Json read_json(const fs::path& path) { return Json::parse(draft::read_file_bounded(path, 1 << 24)); }

}  // namespace

// --- time texts ---

TEST(TimeText, ReadsUnitsAndRefusesTheRest) {
  // Units can be chained and fractions are allowed: 1m30s is 60 s + 30 s = 90000000, and 1.5h is
  // 5400 s = 5400000000. Exponents are read too, as in 1e+15us.
  const std::map<std::string, Micros> good = {{"0s", 0},
                                              {"5s", 5000000},
                                              {"0.5s", 500000},
                                              {"10.3s", 10300000},
                                              {"183240000us", 183240000},
                                              {"1m30s", 90000000},
                                              {"1.5h", 5400000000},
                                              {"250ms", 250000},
                                              {"1e+15us", 1000000000000000},
                                              {".5s", 500000}};
  for (const auto& [text, micros] : good) EXPECT_EQ(draft::parse_time(text), micros) << text;
  // A number needs a unit and a unit needs a number, with no sign and no space between them.
  // "nan", "infs" and "1e400s" are here because common float parsers accept such spellings or
  // overflow to infinity.
  for (const char* bad : {"", "5", "-3s", "s", "5x", "1e400s", "5 s", "nan", "infs"}) {
    EXPECT_THROW(draft::parse_time(bad), DraftError) << bad;
  }
  // 200000000 h is 7.2e17 microseconds, which would still fit a signed 64-bit integer, so the
  // limit checked here is lower than that of the type.
  EXPECT_THROW(draft::parse_time("200000000h"), DraftError);  // beyond the layer's range
  // The second argument is a duration, not an end. Zero is refused, and 5s with 3s ends at 8 s.
  EXPECT_THROW(draft::trange("0s", "0s"), DraftError);
  EXPECT_EQ(draft::trange("5s", "3s").end(), 8000000);
}

// --- media ---

TEST(Media, ReadsKindDurationAndSizeFromTheFiles) {
  const auto wav = draft::probe_media(media().wav);
  EXPECT_EQ(wav.kind, draft::MediaKind::audio);
  // The tolerance is 20 ms around 2 s.
  EXPECT_NEAR(static_cast<double>(wav.duration), 2e6, 2e4);
  EXPECT_TRUE(wav.has_audio);

  const auto png = draft::probe_media(media().png);
  EXPECT_EQ(png.kind, draft::MediaKind::photo);
  EXPECT_EQ(png.width, 64);
  EXPECT_EQ(png.height, 48);
  // A still picture has no length of its own, so the probe gives it the fixed kPhotoDuration.
  EXPECT_EQ(png.duration, draft::kPhotoDuration);

  const auto mp4 = draft::probe_media(media().mp4);
  EXPECT_EQ(mp4.kind, draft::MediaKind::video);
  EXPECT_EQ(mp4.width, 320);
  EXPECT_EQ(mp4.height, 240);
  // AAC sound is stored in whole frames, so the file need not last exactly 6 s; 100 ms either way
  // is accepted.
  EXPECT_NEAR(static_cast<double>(mp4.duration), 6e6, 1e5);
  EXPECT_TRUE(mp4.has_audio);
}

TEST(Media, RefusesWhatIsNoMediaFile) {
  Scratch scratch;
  // The name ends in .mp4 but the content is plain text: the extension alone must not make it a
  // video.
  const std::string text = scratch.dir + "/notes.mp4";
  std::ofstream(text) << "not a video";
  // Besides the text file: a folder, a missing file, a device that never ends, and a path with a
  // NUL inside. The NUL case needs the explicit length 3, since a string built from the bare
  // literal would stop at "a".
  for (const std::string& path :
       {text, scratch.dir, scratch.dir + "/missing.wav", std::string("/dev/zero"), std::string("a\0b", 3)}) {
    EXPECT_THROW(draft::probe_media(path), DraftError) << path;
  }
}

// --- tracks and segments ---

TEST(Script, TracksAreKeptByNameAndSegmentsMayNotOverlap) {
  Scratch scratch;
  auto script = draft::Script::blank("T", scratch.dir, 1920, 1080);
  script.add_track(draft::TrackType::video, "Video");
  script.add_track(draft::TrackType::video, "Video");  // again: no second track
  EXPECT_EQ(script.content()["tracks"].size(), 1u);
  // A name belongs to one track type; asking for it again with another type is an error, not a
  // second track.
  EXPECT_THROW(script.add_track(draft::TrackType::text, "Video"), DraftError);

  // The first clip covers 0 to 8 s. The next one would cover 5 to 13 s and is refused, while the
  // one after it starts exactly at 8 s and is taken: ranges may touch but not overlap. The script
  // then ends at 8 + 2 = 10 s.
  script.add_segment(draft::video_segment(media().png, draft::trange("0s", "8s")), "Video");
  EXPECT_THROW(script.add_segment(draft::video_segment(media().png, draft::trange("5s", "8s")), "Video"), DraftError);
  script.add_segment(draft::video_segment(media().png, draft::trange("8s", "2s")), "Video");
  EXPECT_EQ(script.duration(), 10000000);

  // A clip longer than its video, a segment on a track of another kind or none.
  EXPECT_THROW(draft::video_segment(media().mp4, draft::trange("0s", "7s")), DraftError);
  EXPECT_THROW(draft::video_segment(media().wav, draft::trange("0s", "1s")), DraftError);
  script.add_track(draft::TrackType::audio, "BGM");
  // 20 s is free on every track, so only the wrong track kind, and then the unknown track name,
  // can cause these refusals.
  EXPECT_THROW(script.add_segment(draft::video_segment(media().png, draft::trange("20s", "1s")), "BGM"), DraftError);
  EXPECT_THROW(script.add_segment(draft::video_segment(media().png, draft::trange("20s", "1s")), "Nope"), DraftError);
  EXPECT_THROW(draft::audio_segment(media().png, draft::trange("0s", "1s")), DraftError);
}

TEST(Script, SegmentsCarryTheirMaterials) {
  Scratch scratch;
  auto script = draft::Script::blank("T", scratch.dir, 1080, 1920);
  script.add_track(draft::TrackType::audio, "BGM");
  const auto tone = draft::audio_material(media().wav);
  // The length is passed in whole microseconds so that the segment covers exactly the material. A
  // rounded number of seconds could run past its end, which the media checks refuse.
  auto music = draft::audio_segment(tone, draft::trange("0s", std::to_string(tone.duration()) + "us"), 1.5);
  // The fades are given in seconds but stored in microseconds, so 2.0 comes back as 2000000 below.
  draft::set_fade(music, 1.0, 2.0);
  script.add_segment(music, "BGM");
  script.add_track(draft::TrackType::text, "Subtitle");
  draft::TextStyle style;
  style.size = 6.0;
  draft::ClipSettings clip;
  clip.transform_y = -0.75;
  script.add_segment(draft::text_segment("Hello „world“", draft::trange("0.5s", "4s"), style, clip, {}), "Subtitle");

  const Json& c = script.content();
  EXPECT_EQ(c["canvas_config"]["width"], 1080);
  const Json& audio = c["materials"]["audios"][0];
  EXPECT_EQ(audio["duration"], tone.duration());
  EXPECT_EQ(audio["path"], media().wav);
  const Json& bgm = track_named(c, "BGM")["segments"][0];
  EXPECT_EQ(bgm["volume"], 1.5);
  // A segment does not hold its fade; it names it by id in extra_material_refs, and both sides
  // have to agree.
  EXPECT_EQ(bgm["extra_material_refs"][0], c["materials"]["audio_fades"][0]["id"]);
  EXPECT_EQ(c["materials"]["audio_fades"][0]["fade_out_duration"], 2000000);
  const Json& text = c["materials"]["texts"][0];
  // The content field is itself a JSON document stored as a string, so it has to be parsed a
  // second time to reach the text.
  EXPECT_EQ(Json::parse(text["content"].get<std::string>())["text"], "Hello „world“");
  EXPECT_EQ(text["font_size"], 6.0);
  EXPECT_EQ(track_named(c, "Subtitle")["segments"][0]["clip"]["transform"]["y"], -0.75);

  // NaN needs its own case because every ordered comparison with it is false, so a check such as
  // "below zero" alone would let it through. HUGE_VAL stands for infinity. The same values are
  // tried as volume and as font size.
  for (double bad : {-1.0, std::nan(""), HUGE_VAL}) {
    EXPECT_THROW(draft::audio_segment(tone, draft::trange("0s", "1s"), bad), DraftError);
    draft::TextStyle odd;
    odd.size = bad;
    EXPECT_THROW(draft::text_segment("x", draft::trange("0s", "1s"), odd, clip, {}), DraftError);
  }
}

// --- draft folders ---

TEST(DraftFolder, NamesStayInsideTheFolder) {
  // Both kinds of slash and the drive colon are refused on every platform, not just where they
  // have a meaning.
  for (const std::string& bad : {std::string(""), std::string("."), std::string(".."), std::string("../x"),
                                 std::string("a/b"), std::string("a\\b"), std::string("C:x"), std::string("a\0b", 3)}) {
    EXPECT_THROW(draft::check_draft_name(bad), DraftError) << bad;
  }
  // Dots are refused only when they make up the whole name as "." or ".."; inside a name or in
  // front of it they are fine.
  for (const char* good : {"Trip", "火星 探索", "a..b", ".hidden", "it's"}) {
    EXPECT_NO_THROW(draft::check_draft_name(good)) << good;
  }
  EXPECT_THROW(draft::DraftFolder("/no/such/folder"), DraftError);
}

TEST(DraftFolder, CreatesSavesAndLoadsBackKeepingForeignData) {
  Scratch scratch;
  draft::DraftFolder folder(scratch.dir);
  auto script = folder.create_draft("Trip", 1920, 1080);
  const fs::path dir = fs::path(scratch.dir) / "Trip";
  // Both files are already on disk after create_draft, before any save.
  EXPECT_TRUE(fs::is_regular_file(dir / draft::kContentFile));
  EXPECT_EQ(read_json(dir / draft::kMetaFile)["draft_name"], "Trip");
  EXPECT_THROW(folder.create_draft("Trip", 1920, 1080), DraftError);  // never replaced
  // Zero, a negative size and 2^40 = 1099511627776. The pairs are long long so that the last value
  // reaches create_draft without being cut to 32 bits.
  for (auto [w, h] : {std::pair<long long, long long>{0, 1080}, {1920, -1}, {1920, 1LL << 40}}) {
    EXPECT_THROW(folder.create_draft("Other", w, h), DraftError);
  }

  script.add_track(draft::TrackType::video, "Video");
  script.add_segment(draft::video_segment(media().mp4, draft::trange("0s", "5s")), "Video");
  script.save();

  // What the editor added beside ours survives a load and a save.
  Json stored = read_json(dir / draft::kContentFile);
  // A top-level key and a track type that these tests never create through the script; the track
  // also has no name, which the reader has to accept.
  stored["keyframes"] = {{"videos", Json::array()}};
  stored["tracks"].push_back({{"type", "sticker"}, {"segments", Json::array()}});
  draft::write_file_replacing(dir / draft::kContentFile, stored.dump());

  auto loaded = folder.load_template("Trip");
  // Finds the stored "Video" track instead of adding one, which is why the saved file still has
  // two tracks: this one and the sticker track.
  loaded.add_track(draft::TrackType::video, "Video");
  // Stored segments count in the overlap check: 4 to 6 s collides with the clip loaded at 0 to 5
  // s, whereas the next one, starting at 5 s, is accepted.
  EXPECT_THROW(loaded.add_segment(draft::video_segment(media().png, draft::trange("4s", "2s")), "Video"), DraftError);
  loaded.add_segment(draft::video_segment(media().png, draft::trange("5s", "2s")), "Video");
  loaded.save();
  const Json again = read_json(dir / draft::kContentFile);
  EXPECT_TRUE(again.contains("keyframes"));
  EXPECT_EQ(again["tracks"].size(), 2u);
  EXPECT_EQ(ranges(track_named(again, "Video")),
            (std::vector<std::pair<Micros, Micros>>{{0, 5000000}, {5000000, 2000000}}));
  // The total follows the last segment, 5 + 2 = 7 s, and a save has to write it to the content
  // file and to the meta file alike.
  EXPECT_EQ(again["duration"], 7000000);
  EXPECT_EQ(read_json(dir / draft::kMetaFile)["tm_duration"], 7000000);

  EXPECT_THROW(folder.load_template("Missing"), DraftError);
  EXPECT_THROW(folder.load_template(".."), DraftError);
  draft::write_file_replacing(dir / draft::kContentFile, "{\"tracks\": 3}");
  EXPECT_THROW(folder.load_template("Trip"), DraftError);
}

TEST(DraftReader, RefusesShapesTheEditingReliesOn) {
  // Nearly every text is valid JSON with one wrong shape, so a parse error alone would not refuse
  // it. The start 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit time, and the
  // last text nests 200 arrays to test the depth limit.
  const std::vector<std::string> bad = {
      "",
      "[]",
      "{\"tracks\":{}}",
      "{\"tracks\":[1]}",
      "{\"tracks\":[{\"name\":\"x\"}]}",
      "{\"tracks\":[{\"type\":\"video\",\"name\":5}]}",
      "{\"tracks\":[{\"type\":\"video\",\"segments\":{}}]}",
      "{\"tracks\":[{\"type\":\"video\",\"segments\":[{}]}]}",
      "{\"tracks\":[{\"type\":\"video\",\"segments\":[{\"target_timerange\":{\"start\":-1,\"duration\":1}}]}]}",
      "{\"tracks\":[{\"type\":\"video\",\"segments\":[{\"target_timerange\":{\"start\":1.5,\"duration\":1}}]}]}",
      "{\"tracks\":[{\"type\":\"video\",\"segments\":[{\"target_timerange\":{\"start\":18446744073709551615,\"duration\":1}}]}]}",
      "{\"materials\":[]}",
      "{\"materials\":{\"videos\":{}}}",
      "{\"id\":7}",
      std::string(200, '[') + std::string(200, ']')};
  for (const std::string& text : bad) EXPECT_THROW(draft::read_draft_content(text), DraftError) << text;
  // Missing keys are no error; only keys that are present with a wrong shape are refused.
  EXPECT_NO_THROW(draft::read_draft_content("{}"));
  // A stored segment may have a duration of 0, although trange refuses to build one.
  EXPECT_NO_THROW(draft::read_draft_content(
      "{\"tracks\":[{\"type\":\"filter\",\"segments\":[{\"target_timerange\":{\"start\":0,\"duration\":0}}]}]}"));
}

// --- platform rules ---

TEST(PlatformPaths, WindowsDraftsFolderAndExportPath) {
  // The lambdas below capture env and present by reference, so each reassignment in this test
  // changes what the next call sees. Both must outlive around.
  std::map<std::string, std::string> env;
  std::set<std::string> present;
  Surroundings around;
  around.getenv = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  around.exists = [&](const std::string& p) { return present.count(p) > 0; };
  around.system_profile = [] { return std::optional<std::string>("C:\\Users\\sys"); };
  const auto w = Platform::windows;
  const std::string tail = "\\JianyingPro\\User Data\\Projects\\com.lveditor.draft";

  env = {{"LOCALAPPDATA", "D:\\Local"}, {"USERPROFILE", "C:\\Users\\ann"}};
  EXPECT_EQ(drafts_root(w, around), "D:\\Local" + tail);  // neither exists: the first
  // Now only the second candidate, built from USERPROFILE, exists, so it is preferred to the
  // first. Once both exist, LOCALAPPDATA wins again.
  present = {"C:\\Users\\ann\\AppData\\Local" + tail};
  EXPECT_EQ(drafts_root(w, around), "C:\\Users\\ann\\AppData\\Local" + tail);
  present.insert("D:\\Local" + tail);
  EXPECT_EQ(drafts_root(w, around), "D:\\Local" + tail);

  // Without the environment the current user's own profile is used, never a built-in one.
  env = {{"HOMEDRIVE", "E:"}, {"HOMEPATH", "\\Users\\bob"}};
  EXPECT_EQ(drafts_root(w, around), "E:\\Users\\bob\\AppData\\Local" + tail);
  EXPECT_EQ(default_export_path(w, around, "Trip"), "E:\\Users\\bob\\Desktop\\Trip.mp4");
  // With no variables left, the profile comes from system_profile, the last resort.
  env.clear();
  EXPECT_EQ(default_export_path(w, around, "Trip"), "C:\\Users\\sys\\Desktop\\Trip.mp4");
  // A trailing backslash in the profile must not be doubled in the joined path.
  env = {{"USERPROFILE", "C:\\Users\\ann\\"}};
  EXPECT_EQ(default_export_path(w, around, "Trip"), "C:\\Users\\ann\\Desktop\\Trip.mp4");

  env = {{"HOME", "/home/ann"}};
  EXPECT_EQ(drafts_root(Platform::linux, around),
            "/home/ann/.local/share/JianyingPro/User Data/Projects/com.lveditor.draft");
  EXPECT_EQ(drafts_root(Platform::macos, around), "/home/ann/Movies/JianyingPro/User Data/Projects/com.lveditor.draft");
  // On Linux XDG_DATA_HOME takes the place of ~/.local/share, and LOCALAPPDATA, when set, comes
  // before both. Neither moves the export path, which stays on the desktop under HOME.
  env["XDG_DATA_HOME"] = "/data";
  EXPECT_EQ(drafts_root(Platform::linux, around), "/data/JianyingPro/User Data/Projects/com.lveditor.draft");
  env["LOCALAPPDATA"] = "/wine/Local";
  EXPECT_EQ(drafts_root(Platform::linux, around), "/wine/Local/JianyingPro/User Data/Projects/com.lveditor.draft");
  EXPECT_EQ(default_export_path(Platform::linux, around, "Trip"), "/home/ann/Desktop/Trip.mp4");
}

// --- list parameters ---

TEST(Items, SplitsExtensionsAndPositions) {
  // Items are trimmed and empty ones dropped, while order and duplicates are kept. The ideographic
  // space U+3000 counts as blank too, so an item made only of it disappears.
  EXPECT_EQ(split_items(" a , ,b,a ,", ","), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(split_items("one|\u3000|two", "|"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(split_items("a，b", ","), (std::vector<std::string>{"a，b"}));  // full-width: no split
  EXPECT_TRUE(split_items(" , ,", ",").empty());

  // Only the last dot of the file name counts, and dots that lead the name start no extension:
  // ".mp3" and "..mp3" give "", while ".a.WAV" gives ".wav". A dot in a folder name is ignored,
  // and "a." gives a bare ".".
  const std::map<std::string, std::string> extensions = {{"/m/Song.MP3", ".mp3"}, {"x.tar.gz", ".gz"}, {".mp3", ""},
                                                         {"..mp3", ""},           {"/a.b/file", ""},   {"a.", "."},
                                                         {".a.WAV", ".wav"}};
  for (const auto& [path, extension] : extensions) EXPECT_EQ(lower_extension(path), extension) << path;
  EXPECT_TRUE(is_audio_path("x.M4A"));
  EXPECT_FALSE(is_audio_path("x.ogg"));
  EXPECT_EQ(subtitle_offset("top"), 0.7);
  EXPECT_EQ(subtitle_offset("center"), 0.0);
  // Position words are case-sensitive, and an unknown word falls back to the bottom offset -0.75
  // instead of failing.
  EXPECT_EQ(subtitle_offset("Top"), -0.75);
  EXPECT_EQ(subtitle_offset("middle"), -0.75);
}

// --- piece-by-piece actions ---

TEST(PieceActions, MediaGoOnFiveSecondSlots) {
  Scratch scratch;
  RecordingLog log;
  auto script = draft::Script::blank("T", scratch.dir, 1920, 1080);
  const std::string missing = scratch.dir + "/missing.png";
  // The start is the item's index times 5 s and the length is the given "1s": the picture goes to
  // 0 s, the video (index 2) to 10 s and the tone (index 3) to 15 s.
  auto outcome = add_media(script, {media().png, missing, media().mp4, media().wav}, "1s", log);
  ASSERT_TRUE(outcome.success) << outcome.error.value_or("");
  EXPECT_EQ(*outcome.data, (Json{{"added_files", {"still.png", "clip.mp4", "tone.wav"}}, {"count", 3}}));
  EXPECT_EQ(*outcome.message, "Added 3 media: still.png, clip.mp4, tone.wav");
  EXPECT_EQ(*outcome.output, "Added 3 media");
  EXPECT_EQ(log.at("warning"), std::vector<std::string>{"[jianying] Media does not exist: " + missing});
  // The missing file keeps its slot; the sound goes to a track of its own.
  EXPECT_EQ(ranges(track_named(script.content(), "Video")),
            (std::vector<std::pair<Micros, Micros>>{{0, 1000000}, {10000000, 1000000}}));
  EXPECT_EQ(ranges(track_named(script.content(), "Audio")),
            (std::vector<std::pair<Micros, Micros>>{{15000000, 1000000}}));
  // Pictures and videos share the "videos" materials, so index 1 is the clip, 320 wide, right
  // after the picture.
  EXPECT_EQ(script.content()["materials"]["videos"][1]["width"], 320);
}

TEST(PieceActions, RefusedItemsAreWarningsOnly) {
  Scratch scratch;
  RecordingLog log;
  auto script = draft::Script::blank("T", scratch.dir, 1920, 1080);
  // 8 s clips on a 5 s grid overlap: the second is refused by the draft.
  auto outcome = add_media(script, {media().png, media().png}, "8s", log);
  EXPECT_EQ(*outcome.data, (Json{{"added_files", {"still.png"}}, {"count", 1}}));
  ASSERT_EQ(log.at("warning").size(), 1u);
  // rfind with position 0 compared to 0 is a "starts with" test. The rest of the line is the draft
  // layer's own reason, which is left open here.
  EXPECT_EQ(log.at("warning")[0].rfind("[jianying] Add media " + media().png + " failed: ", 0), 0u);

  auto none = add_media(script, {}, "5s", log);
  EXPECT_EQ(*none.message, "Added 0 media: ");

  // A track name held by another kind fails the whole action.
  script.add_track(draft::TrackType::audio, "Subtitle");
  auto text = add_text(script, {"a"}, 6.0, "top", log);
  EXPECT_FALSE(text.success);
  EXPECT_EQ(text.error->rfind(piece_texts::kAddTextFailed, 0), 0u);
}

TEST(PieceActions, TextsAudioAndEffects) {
  Scratch scratch;
  RecordingLog log;
  auto script = draft::Script::blank("T", scratch.dir, 1920, 1080);

  // 24 characters long; the warning quotes just the first 20, so "KLMN" must not appear in it.
  const std::string long_text = "0123456789abcdefghijKLMN";
  // The reported count is the number of texts given; refusals show up in the log, one warning for
  // each text.
  auto texts = add_text(script, {"one", "two", long_text}, 0.0, "top", log);  // size 0 is refused
  EXPECT_EQ(*texts.data, (Json{{"texts_added", 3}}));
  EXPECT_EQ(*texts.message, "Added 3 subtitles");
  ASSERT_EQ(log.at("warning").size(), 3u);
  EXPECT_EQ(log.at("warning")[2].rfind("[jianying] Add text '0123456789abcdefghij' failed: ", 0), 0u);
  // Without this, the exact comparison of warnings after add_effect would also see the three
  // refusals above.
  log.lines.clear();
  add_text(script, {"one", "two"}, 6.0, "top", log);
  // Texts start half a second into their 5 s slot and last 4 s: 0 + 0.5 s and 5 + 0.5 s. The
  // refused texts above left no segments behind.
  EXPECT_EQ(ranges(track_named(script.content(), "Subtitle")),
            (std::vector<std::pair<Micros, Micros>>{{500000, 4000000}, {5500000, 4000000}}));

  auto audio = add_audio(script, media().wav, 0.5, log);
  ASSERT_TRUE(audio.success) << *audio.error;
  EXPECT_EQ((*audio.data)["bgm"], "tone.wav");
  EXPECT_EQ((*audio.data)["duration"], "2.0s");
  // The wording is compared letter for letter, odd spelling included, so any change to these texts
  // has to be made here too.
  EXPECT_EQ(*audio.message, "alreadyaddBGM: tone.wav");
  EXPECT_EQ(*audio.output, "BGMalreadyadd (Volume: 0.5)");
  EXPECT_FALSE(add_audio(script, media().png, 1.0, log).success);  // no sound in it

  auto effects = add_effect(script, {"snow", "nothing like it", "meteor"}, log);
  EXPECT_EQ(*effects.data, (Json{{"effects_added", {"snow", "meteor"}}}));
  EXPECT_EQ(*effects.message, "alreadyadd 2  Effect: snow, meteor");
  EXPECT_EQ(*effects.output, "add 2  Effect");
  EXPECT_EQ(log.at("warning"), std::vector<std::string>{"[jianying] Not foundEffect 'nothing like it'，Skip"});
  // "snow" is part of "snowflakes", listed before "snow" itself.
  EXPECT_EQ(script.content()["materials"]["video_effects"][0]["name"], "snowflakes");
  // The unknown name in the middle keeps its slot, so "meteor", at index 2, starts at 10 s.
  EXPECT_EQ(ranges(track_named(script.content(), "Effect")),
            (std::vector<std::pair<Micros, Micros>>{{0, 5000000}, {10000000, 5000000}}));
}

// --- one-shot video ---

TEST(CreateVideo, LaysEverythingOutOnTheStep) {
  Scratch scratch;
  RecordingLog log;
  VideoRequest r;
  r.title = "Mars";
  r.media = {media().png, scratch.dir + "/gone.png", media().mp4};
  r.texts = {"A", "B"};
  r.effects = {"star", "no such effect"};
  r.bgm_path = media().wav;
  r.step = 3.0;
  r.width = 1080;
  r.height = 1920;
  auto outcome = create_video(
      r, [&] { return scratch.dir; }, log);
  ASSERT_TRUE(outcome.success) << *outcome.error;
  // Comparing the dumped texts instead of the values also pins the order in which the keys are
  // written. The counts are those of the request, with the missing file and the unknown effect
  // included, and the estimate is 3 media times 3 s = 9 s.
  EXPECT_EQ(outcome.data->dump(), (Json{{"draft_name", "Mars"},
                                        {"drafts_root", scratch.dir},
                                        {"resolution", "1080x1920"},
                                        {"media_count", 3},
                                        {"text_count", 2},
                                        {"has_bgm", true},
                                        {"effect_count", 2},
                                        {"estimated_duration", "9s"}})
                                      .dump());
  EXPECT_EQ(*outcome.message,
            "VideoDraft 'Mars' Created successfully！\n  Resolution: 1080x1920\n  Media: 3  \n  "
            "Subtitle: 2 item\n  Effect: 2  \n  BGM: alreadyadd\n  estimatedHourlong: 9seconds\n\n"
            "pleaseinJianyinginRefreshView（RestartJianyingorpoint enteroldDraftagainExitwill "
            "dolooktonewDraft）");
  EXPECT_EQ(*outcome.output, "VideoDraft 'Mars' Created successfully！pleaseinJianyinginRefreshView。");

  // Read from disk, not from the outcome, to show that create_video saved the draft itself.
  const Json saved = read_json(fs::path(scratch.dir) / "Mars" / draft::kContentFile);
  using R = std::vector<std::pair<Micros, Micros>>;
  EXPECT_EQ(ranges(track_named(saved, "Video")), (R{{0, 3000000}, {6000000, 3000000}}));
  // Each subtitle starts 0.3 s into its 3 s step and lasts 2.5 s, so it ends 0.2 s before the next
  // step. The title overlaps the first one in time and therefore needs its own track.
  EXPECT_EQ(ranges(track_named(saved, "Subtitle")), (R{{300000, 2500000}, {3300000, 2500000}}));
  EXPECT_EQ(ranges(track_named(saved, "title")), (R{{500000, 3000000}}));
  EXPECT_EQ(ranges(track_named(saved, "Effect")), (R{{0, 3000000}}));
  // The 2 s tone is shorter than the 9 s total: the music keeps its own length.
  const auto tone = draft::probe_media(media().wav).duration;
  EXPECT_EQ(ranges(track_named(saved, "BGM")), (R{{0, tone}}));
  // The order is part of the check: media are laid out before effects. This effect warning has no
  // ending about skipping, unlike the one from add_effect.
  EXPECT_EQ(log.at("warning"),
            (std::vector<std::string>{"[jianying] Media does not exist: " + scratch.dir + "/gone.png",
                                      "[jianying] Not foundEffect 'no such effect'"}));
  EXPECT_EQ(log.at("info")[0], "[jianying] Draft created: Mars (1080x1920)");
}

TEST(CreateVideo, RefusalsAndFailures) {
  Scratch scratch;
  RecordingLog log;
  const auto root = [&] { return scratch.dir; };
  VideoRequest r;
  r.title = "V";
  EXPECT_EQ(*create_video(r, root, log).error, video_texts::kNothingGiven);

  r.texts = {"only text"};
  // The check is made on the number in step, while the message quotes the text in clip_duration;
  // the two are set apart here to show which one is used where.
  for (double step : {0.0, -3.0, std::nan(""), HUGE_VAL}) {
    r.step = step;
    r.clip_duration = "x";
    EXPECT_EQ(*create_video(r, root, log).error,
              "Invalid clip_duration 'x': each clip must last longer than 0 seconds");
  }
  EXPECT_TRUE(fs::is_empty(scratch.dir));  // refused before any draft folder is made

  r.step = 5.0;
  // Media were asked for and none could be added, so the request fails even though it still holds
  // a text.
  r.media = {scratch.dir + "/a.png"};
  EXPECT_EQ(*create_video(r, root, log).error, video_texts::kNoMediaAdded);

  r.title = "../escape";
  const auto escape = create_video(r, root, log);
  EXPECT_EQ(escape.error->rfind(video_texts::kFailed + std::string("Invalid draft name"), 0), 0u);
  EXPECT_EQ(log.at("error").back(), "[jianying] " + *escape.error);

  r.title = "Texts";
  // The missing file has to go from the request, or it would fail again with kNoMediaAdded.
  // Without media the estimate comes from the texts: 1 times 5 s.
  r.media.clear();
  auto texts_only = create_video(r, root, log);
  ASSERT_TRUE(texts_only.success);
  EXPECT_EQ((*texts_only.data)["estimated_duration"], "5s");
  const Json saved = read_json(fs::path(scratch.dir) / "Texts" / draft::kContentFile);
  EXPECT_EQ(saved["tracks"].size(), 1u);  // no "Video" and no "title" track

  // A new title is needed because a draft folder that already exists is never replaced.
  r.title = "Half";
  r.texts = {"a", "b", "c", "d", "e"};
  r.step = 2.5;
  EXPECT_EQ((*create_video(r, root, log).data)["estimated_duration"], "12s");  // 12.5, half to even
}

// --- export ---

TEST(Export, LiteralsReadBackAsTheText) {
  const std::map<std::string, std::string> cases = {
      {"plain", "'plain'"},
      {"it's", "'it\\'s'"},
      {"C:\\dir\\", "'C:\\\\dir\\\\'"},
      {"a\nb\r\tc", "'a\\nb\\r\\tc'"},
      {std::string("nul\0x", 5), "'nul\\x00x'"},
      {"'''\"\"\"", "'\\'\\'\\'\"\"\"'"},
      {"火星😀", "'\\u706b\\u661f\\U0001f600'"},
  };
  for (const auto& [text, literal] : cases) EXPECT_EQ(python_literal(text), literal);

  // The interpreter itself reads each back as the same text.
  for (const auto& [text, literal] : cases) {
    // The literal travels over standard input, so no command-line quoting can alter it. The answer
    // is written as raw bytes with no added newline, which allows an exact comparison, and
    // literal_eval accepts literals only, so a text that broke out of its quotes would make the
    // run fail.
    process::Options options;
    options.argv = {"python3", "-c",
                    "import ast,sys; sys.stdout.buffer.write(ast.literal_eval(sys.stdin.read())"
                    ".encode('utf-8','surrogatepass'))"};
    options.input = literal;
    options.timeout = std::chrono::seconds(30);
    const auto result = process::run(options);
    ASSERT_TRUE(result.ok()) << result.err;
    EXPECT_EQ(result.out, text);
  }
}

TEST(Export, ReportPathAndTexts) {
  // Success needs a line that is exactly EXPORT_SUCCESS, with an optional carriage return and with
  // or without a final newline. A longer word, a leading space or the word inside another line
  // does not count, and an error line after it turns the result into a failure.
  const std::vector<std::pair<std::string, bool>> reports = {
      {"EXPORT_SUCCESS\n", true},
      {"EXPORT_SUCCESS\r\n", true},
      {"note\nEXPORT_SUCCESS", true},
      {"", false},
      {"EXPORT_SUCCESSFUL\n", false},
      {" EXPORT_SUCCESS\n", false},
      {"EXPORT_ERROR: EXPORT_SUCCESS\n", false},
      {"EXPORT_SUCCESS\nEXPORT_ERROR: late\n", false},
      {"print('EXPORT_SUCCESS')", false},
  };
  for (const auto& [report, success] : reports) EXPECT_EQ(export_succeeded(report), success) << report;

  Scratch scratch;
  EXPECT_EQ(export_path_problem(scratch.dir + "/out.mp4"), std::nullopt);
  EXPECT_EQ(export_path_problem(scratch.dir + "/out\\"), std::nullopt);  // a plain name here
  // Refused in turn: the folder itself, a path ending in a slash, a missing parent folder, a
  // relative path, an empty one and one with a NUL inside.
  for (const std::string& bad : {scratch.dir, scratch.dir + "/", scratch.dir + "/no/out.mp4", std::string("out.mp4"),
                                 std::string(""), scratch.dir + std::string("/a\0b", 4)}) {
    EXPECT_EQ(export_path_problem(bad), "Export path must be a file path in an existing folder: " + bad) << bad;
  }

  EXPECT_EQ(export_failed("", "Trip"),
            "ExportFailed: \nHint：autoExportRequiresJianying5.9andbydownVersion。"
            "youcanbymanualinJianyinginOpenDraft 'Trip' andClickExport。");
  EXPECT_EQ(export_broke("boom"), "ExportFailed: boom\nHint：youcanbymanualinJianyinginOpenDraftandClickExport。");
  EXPECT_THROW(draft::open_export_controller(), DraftError);  // no editor off Windows
}

TEST(Export, ScriptHoldsValuesAsData) {
  // The name holds a quote and a newline, the path a triple quote and a final backslash. Pasted in
  // unescaped, these would end the Python string early or swallow its closing quote.
  const std::string script = export_script("a'\nb", "C:\\x'''\\", {"/opt/host"});
  EXPECT_NE(script.find("controller.export_draft('a\\'\\nb', 'C:\\\\x\\'\\'\\'\\\\', "
                        "resolution=ExportResolution.RES_1080P, framerate=ExportFramerate.FR_30)"),
            std::string::npos);
  EXPECT_NE(script.find("reversed(['/opt/host'])"), std::string::npos);
  // This prefix is what makes export_succeeded read the report as a failure, so the two have to
  // change together.
  EXPECT_NE(script.find("print('EXPORT_ERROR: ' + str(error), flush=True)"), std::string::npos);
}
