"""aiskills.reelwright as the host sees it: the "jianying" skill building drafts in a
drafts folder from real media made here with ffmpeg (a WAV, a PNG and an MP4), the
written drafts read back, every action's texts, and the export through the editor
with the desktop-session runner of aiskills.paneward."""

import ast
import json
import os
import pathlib
import subprocess
import sys
import types

import pytest

import aiskills.reelwright as reelwright
from aiskills.base import Skill, SkillParameter, SkillResult
from aiskills.reelwright import Reelwright

from pychild import python_env
from host_calls import run_skill as run

LOGGER = "corvane.skills.jianying"
US = 1_000_000
HINT_BROKE = "\nHint：youcanbymanualinJianyinginOpenDraftandClickExport。"
LINUX_EXPORT = ("EXPORT_ERROR: Export needs the Jianying editor on Windows (JianyingPro 5.9 or "
                "older), which does not run on this system")


def hint_failed(name):
    return ("\nHint：autoExportRequiresJianying5.9andbydownVersion。"
            f"youcanbymanualinJianyinginOpenDraft '{name}' andClickExport。")


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", *args], check=True,
                   timeout=120)


def probed_seconds(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                          "-of", "csv=p=0", str(path)], check=True, capture_output=True,
                         text=True, timeout=60).stdout
    return float(out)


@pytest.fixture(scope="module")
def media(tmp_path_factory):
    """A 2 s tone, a 64x48 picture, a 6 s 320x240 video with sound, an 8 s tune."""
    d = tmp_path_factory.mktemp("media")
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=2", str(d / "tone.wav"))
    ffmpeg("-f", "lavfi", "-i", "color=c=blue:s=64x48", "-frames:v", "1", str(d / "still.png"))
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=6", "-f", "lavfi",
           "-i", "sine=duration=6", "-shortest", "-c:v", "mpeg4", "-c:a", "aac",
           str(d / "clip.mp4"))
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=220:duration=8", str(d / "tune.wav"))
    return types.SimpleNamespace(dir=d, wav=str(d / "tone.wav"), png=str(d / "still.png"),
                                 mp4=str(d / "clip.mp4"), tune=str(d / "tune.wav"))


@pytest.fixture
def drafts(tmp_path, monkeypatch):
    """The editor's drafts folder, under LOCALAPPDATA as on Windows."""
    monkeypatch.setenv("LOCALAPPDATA", str(tmp_path / "Local"))
    root = tmp_path / "Local" / "JianyingPro" / "User Data" / "Projects" / "com.lveditor.draft"
    root.mkdir(parents=True)
    assert reelwright._get_jianying_drafts_root() == str(root)
    return root


def content(root, name):
    return json.loads((root / name / "draft_content.json").read_text(encoding="utf-8"))


def track(doc, name):
    found = [t for t in doc["tracks"] if t.get("name") == name]
    assert len(found) == 1, [t.get("name") for t in doc["tracks"]]
    return found[0]


def spans(doc, name):
    return [(s["target_timerange"]["start"], s["target_timerange"]["duration"])
            for s in track(doc, name)["segments"]]


def material(doc, segment):
    for items in doc["materials"].values():
        for m in items:
            if m["id"] == segment["material_id"]:
                return m
    raise AssertionError("no material " + segment["material_id"])


def text_of(doc, segment):
    return json.loads(material(doc, segment)["content"])["text"]


# --- declarations ---------------------------------------------------------------------

PARAMETERS = [
    ("action", "string", None, ["create_draft", "add_media", "add_text", "add_audio",
                                "add_effect", "save_draft", "list_drafts", "create_video",
                                "export_video"],
     "Action type: create_draft, add_media, add_text, add_audio, add_effect, save_draft, "
     "list_drafts, create_video, export_video"),
    ("title", "string", "", None,
     "Draft/project name（create_draft, create_video, export_video Hourused)"),
    ("media_paths", "string", "", None,
     "Media file path, multiple separated by commas (image or video file)"),
    ("texts", "string", "", None,
     "Text content, multiple items separated by|Minuteeach corresponding to one media's time "
     "segment"),
    ("bgm_path", "string", "", None, "BackgroundMusic file path"),
    ("width", "integer", 1920, None, "VideoWidth（Default1920，Portrait use 1080)"),
    ("height", "integer", 1080, None, "VideoHeight（Default1080，Portrait use 1920)"),
    ("effect_names", "string", "", None,
     "EffectName，MultipleSeparated by commas (e.g.: starry sky, meteor shower)"),
    ("clip_duration", "string", "5s", None,
     "Duration of each media clip (e.g.: 5s, 3s), default 5 seconds"),
    ("draft_name", "string", "", None,
     "Existing draft name (used by save_draft, add_media, add_text, export_video)"),
    ("export_path", "string", "", None, "ExportVideoSave path (used by export_video)"),
    ("font_size", "float", 6.0, None, "Text size (default 6.0)"),
    ("bgm_volume", "float", 0.5, None, "BackgroundMusic volume (0.0-1.0, default 0.5)"),
    ("subtitle_position", "string", "bottom", ["top", "center", "bottom"],
     "Subtitle position: top, center, bottom (default)"),
]

DESCRIPTION = "\n".join([
    "Jianying video creation skill。Use pyJianYingDraft library to directly generate Jianying "
    "draft file，No need for GUI automation for Jianying interface, more reliable than "
    "screenshot-click approach.",
    "",
    "Supported operations (action):",
    "  create_draft: Create a new Jianying draft project",
    "  add_media: Add video/image mediatoDraft",
    "  add_text: Add text/subtitlestoDraft",
    "  add_audio: Add audio/BGMtoDraft",
    "  add_effect: Add effects/FiltertoDraft",
    "  save_draft: Save draft（WriteJSONFile）",
    "  list_drafts: ColumnList existing drafts in Jianying",
    "  create_video: One-click create full video（Most commonly used! Pass in theme and media, "
    "that's it）",
    "  export_video: ExportDraft to MP4 video (requires Jianying 5.9 or below)",
    "",
    "Example: action='create_video', title='MarsExploration', "
    "media_paths='C:\\Users\\Administrator\\Desktop\\mars1.jpg,C:\\Users\\Administrator\\"
    "Desktop\\mars2.jpg', texts='ExplorationRed Planet|Mars，New Home for Humanity', "
    "bgm_path='C:\\path\\to\\bgm.mp3'",
])


def test_declaration():
    assert issubclass(Reelwright, Skill) and Reelwright.__module__ == "aiskills.reelwright"
    assert (Reelwright.name, Reelwright.category) == ("jianying", "media")
    assert Reelwright.description == DESCRIPTION
    got = [(p.name, p.type, p.default, p.enum, p.description) for p in Reelwright.parameters]
    assert got == PARAMETERS
    assert all(isinstance(p, SkillParameter) for p in Reelwright.parameters)
    assert [p.required for p in Reelwright.parameters] == [True] + [False] * 13
    assert reelwright.logger.name == LOGGER
    skill = Reelwright()
    assert not hasattr(skill, "_current_script") and not hasattr(skill, "_current_title")


def test_package_check_answers_the_draft_layer(monkeypatch, log):
    package = reelwright._ensure_pyjianyingdraft()
    assert package is sys.modules["aiskills.reelwright.draft"]
    for name in ("DraftFolder", "JianyingController", "ExportResolution", "ExportFramerate"):
        assert hasattr(package, name)
    # Without it every action that needs it says so; listing does not need it.
    monkeypatch.setitem(sys.modules, "aiskills.reelwright.draft", None)
    assert reelwright._ensure_pyjianyingdraft() is None
    assert "pyJianYingDraft not installed" in log("ERROR")[0]
    skill = Reelwright()
    for action in ("create_draft", "add_media", "add_text", "add_audio", "add_effect",
                   "create_video", "export_video"):
        result = run(skill, action=action, media_paths="x", texts="x", effect_names="x",
                     draft_name="d")
        assert (result.success, result.error) == (False, "pyJianYingDraft not installed"), action
    assert run(skill, action="save_draft", draft_name="d").error == "nohascanSave'sDraft"


# --- dispatcher -------------------------------------------------------------------------

@pytest.mark.parametrize("kwargs, error", [
    ({}, "Unknown action: "),
    ({"action": "Create_Draft"}, "Unknown action: Create_Draft"),
    ({"action": None}, "Unknown action: None"),
    ({"action": 7}, "Unknown action: 7"),
])
def test_unknown_actions(kwargs, error):
    result = run(Reelwright(), **kwargs)
    assert (result.success, result.error) == (False, error)


def test_conversion_failures_reach_the_dispatcher(drafts, log):
    skill = Reelwright()
    result = run(skill, action="create_draft", width="wide")
    assert result.error == "Operation failed: invalid literal for int() with base 10: 'wide'"
    assert log("ERROR") == ["[jianying] Operation create_draft Failed: invalid literal for int() "
                            "with base 10: 'wide'"]
    run(skill, action="create_draft", title="T")
    assert run(skill, action="add_text", texts="a", font_size="big").error == \
        "Operation failed: could not convert string to float: 'big'"
    assert run(skill, action="add_media", media_paths=5).error == \
        "Operation failed: 'int' object has no attribute 'split'"


# --- create, save and list ----------------------------------------------------------------

def test_create_draft(drafts):
    skill = Reelwright()
    result = run(skill, action="create_draft", width="1080", height=1920)
    assert result.success
    assert result.data == {"draft_name": "WeiNamed project", "drafts_root": str(drafts),
                           "resolution": "1080x1920"}
    assert result.message == ("JianyingDraft 'WeiNamed project' created (1080x1920), please "
                              "continue adding media")
    assert result.output == "Draft created: WeiNamed project (1080x1920)"
    doc = content(drafts, "WeiNamed project")
    assert doc["canvas_config"]["width"] == 1080 and doc["canvas_config"]["height"] == 1920
    meta = json.loads((drafts / "WeiNamed project" / "draft_meta_info.json").read_text())
    assert meta["draft_name"] == "WeiNamed project"
    assert skill._current_title == "WeiNamed project"
    assert type(skill._current_script).__name__ == "ScriptFile"
    assert type(skill._current_folder).__name__ == "DraftFolder"
    # An existing draft is never replaced.
    again = run(skill, action="create_draft", width=1080.9, height=1920)
    assert again.error.startswith("Failed to create draft: Draft 'WeiNamed project' already exists")


@pytest.mark.parametrize("title", ["", "..", "../outside", "a/b", "a\\b", "C:x", "a\x00b"])
def test_draft_names_stay_inside_the_drafts_folder(drafts, title):
    result = run(Reelwright(), action="create_draft", title=title)
    shown = title.replace("\x00", "\\x00")
    assert result.error.startswith(f"Failed to create draft: Invalid draft name '{shown}'")
    assert list(drafts.parent.parent.rglob("draft_content.json")) == []


def test_create_draft_without_a_drafts_folder(tmp_path, monkeypatch):
    monkeypatch.setenv("LOCALAPPDATA", str(tmp_path / "nowhere"))
    result = run(Reelwright(), action="create_draft", title="T")
    assert result.error == ("Failed to create draft: Drafts folder does not exist: "
                            + reelwright._get_jianying_drafts_root())
    listed = run(Reelwright(), action="list_drafts")
    assert listed.error == ("Jianying draft directoryDoes not exist: "
                            + reelwright._get_jianying_drafts_root())


def test_save_draft(drafts, media, log):
    skill = Reelwright()
    assert run(skill, action="save_draft").error == "nohascanSave'sDraft"
    assert run(skill, action="save_draft", draft_name="Nope").error == "nohascanSave'sDraft"
    assert log("WARNING")[0].startswith("[jianying] LoadDraft 'Nope' Failed: Draft 'Nope' not found")

    run(skill, action="create_draft", title="A")
    run(skill, action="create_draft", title="B")
    # A new skill object loads "A" by name and keeps it current.
    other = Reelwright()
    saved = run(other, action="save_draft", draft_name="A")
    assert saved.data == {"draft_name": "A"}
    assert saved.message == ("Draft 'A' Saved。pleaseinJianyinginRefreshView（RestartJianyingor"
                             "point enteroldDraftagainExit）")
    assert saved.output == "Draft saved: A。pleaseinJianyinginRefreshView。"
    assert other._current_title == "A"
    run(other, action="add_media", media_paths=media.png)
    # With a current draft, draft_name is not consulted.
    assert run(other, action="save_draft", draft_name="B").data == {"draft_name": "A"}
    assert len(spans(content(drafts, "A"), "Video")) == 1
    assert content(drafts, "B")["tracks"] == []


@pytest.fixture
def outside(tmp_path):
    """A stored draft in a folder outside the drafts folder."""
    folder = tmp_path / "outside"
    folder.mkdir()
    (folder / "draft_content.json").write_text(json.dumps({"id": "x", "tracks": []}))
    return folder


def outside_files(folder):
    return {p.name: p.read_bytes() for p in folder.iterdir()}


@pytest.mark.parametrize("planted", ["folder", "content file"])
def test_a_draft_that_is_a_link_out_of_the_drafts_folder_is_no_draft(drafts, outside, log, planted):
    if planted == "folder":
        (drafts / "Linked").symlink_to(outside, target_is_directory=True)
    else:
        (drafts / "Linked").mkdir()
        (drafts / "Linked" / "draft_content.json").symlink_to(outside / "draft_content.json")
    before = outside_files(outside)
    skill = Reelwright()
    assert run(skill, action="save_draft", draft_name="Linked").error == "nohascanSave'sDraft"
    assert log("WARNING") == ["[jianying] LoadDraft 'Linked' Failed: Draft 'Linked' not found in "
                              + str(drafts)]
    assert run(skill, action="list_drafts").data["drafts"] == []
    created = run(skill, action="create_draft", title="Linked")
    assert created.error.startswith("Failed to create draft: Draft 'Linked' already exists")
    assert outside_files(outside) == before


def test_saving_replaces_a_link_planted_at_a_draft_file(drafts, outside):
    skill = Reelwright()
    assert run(skill, action="create_draft", title="D").success
    meta = drafts / "D" / "draft_meta_info.json"
    meta.unlink()
    meta.symlink_to(outside / "draft_content.json")
    before = outside_files(outside)
    assert run(skill, action="save_draft").success
    assert not meta.is_symlink() and json.loads(meta.read_text())["draft_name"] == "D"
    assert outside_files(outside) == before


def test_list_drafts(drafts):
    for name, with_content in (("a", True), (".b", True), ("c", False)):
        (drafts / name).mkdir()
        if with_content:
            (drafts / name / "draft_content.json").write_text("{}")
    (drafts / "file").write_text("not a folder")
    result = run(Reelwright(), action="list_drafts")
    assert result.data == {"drafts": ["a"], "count": 1, "drafts_root": str(drafts)}
    assert result.message == "Found 1  Draft: a"
    assert result.output == "DraftList: a"


def test_list_no_drafts(drafts):
    result = run(Reelwright(), action="list_drafts")
    assert (result.data["count"], result.message, result.output) == \
        (0, "Found 0  Draft: ", "DraftList: noDraft")


# --- piece by piece -----------------------------------------------------------------------

def test_piece_by_piece_draft_with_real_media(drafts, media, log):
    skill = Reelwright()
    assert run(skill, action="add_media", media_paths=media.png).error == \
        "Please create draft first or provide draft_name"
    for action, error in (("add_text", "Please create draft first"),
                          ("add_effect", "Please create draft first")):
        assert run(skill, action=action, texts="a", effect_names="snow").error == error
    assert run(skill, action="add_audio", bgm_path=media.wav).error == "Please create draft first"

    run(skill, action="create_draft", title="Trip")
    before = (drafts / "Trip" / "draft_content.json").read_bytes()
    missing = str(media.dir / "gone.png")
    result = run(skill, action="add_media", clip_duration="3s",
                 media_paths=f"{media.png}, {missing},{media.mp4}, ,{media.wav}")
    assert result.data == {"added_files": ["still.png", "clip.mp4"], "count": 2}
    assert result.message == "Added 2 media: still.png, clip.mp4"
    assert result.output == "Added 2 media"
    # The tone (2 s) is too short for a 3 s clip: it is skipped with a warning.
    assert log("WARNING") == [
        f"[jianying] Media does not exist: {missing}",
        f"[jianying] Add media {media.wav} failed: The clip of 3.0s is longer than 'tone.wav' (2.0s)"]
    log.clear()
    result = run(skill, action="add_media", clip_duration="2s", media_paths=media.wav)
    assert result.data == {"added_files": ["tone.wav"], "count": 1}

    texts = run(skill, action="add_text", texts="Hello|| World |x", font_size="7.5",
                subtitle_position="top")
    assert (texts.data, texts.message, texts.output) == \
        ({"texts_added": 3}, "Added 3 subtitles", "Added 3 subtitles")
    audio = run(skill, action="add_audio", bgm_path=media.tune, bgm_volume=1.5)
    assert audio.data == {"bgm": "tune.wav", "duration": "8.0s", "volume": 1.5}
    assert (audio.message, audio.output) == ("alreadyaddBGM: tune.wav", "BGMalreadyadd (Volume: 1.5)")
    effects = run(skill, action="add_effect", effect_names="snow,nothing,meteor")
    assert effects.data == {"effects_added": ["snow", "meteor"]}
    assert (effects.message, effects.output) == ("alreadyadd 2  Effect: snow, meteor", "add 2  Effect")
    assert log("WARNING") == ["[jianying] Not foundEffect 'nothing'，Skip"]

    # Nothing reaches the disk before save_draft.
    assert (drafts / "Trip" / "draft_content.json").read_bytes() == before
    run(skill, action="save_draft")
    doc = content(drafts, "Trip")
    assert spans(doc, "Video") == [(0, 3 * US), (10 * US, 3 * US)]
    video = track(doc, "Video")["segments"]
    photo, clip = material(doc, video[0]), material(doc, video[1])
    assert (photo["type"], photo["width"], photo["height"]) == ("photo", 64, 48)
    assert (clip["type"], clip["width"], clip["height"]) == ("video", 320, 240)
    assert clip["duration"] == pytest.approx(probed_seconds(media.mp4) * US, abs=50_000)
    assert spans(doc, "Audio") == [(0, 2 * US)]
    assert spans(doc, "Subtitle") == [(US // 2, 4 * US), (11 * US // 2, 4 * US),
                                      (21 * US // 2, 4 * US)]
    subtitles = track(doc, "Subtitle")["segments"]
    assert [text_of(doc, s) for s in subtitles] == ["Hello", "World", "x"]
    assert material(doc, subtitles[0])["font_size"] == 7.5
    assert subtitles[0]["clip"]["transform"]["y"] == 0.7
    tune = probed_seconds(media.tune) * US
    [(start, length)] = spans(doc, "BGM")
    assert start == 0 and length == pytest.approx(tune, abs=50_000)
    assert track(doc, "BGM")["segments"][0]["volume"] == 1.5
    assert spans(doc, "Effect") == [(0, 5 * US), (10 * US, 5 * US)]
    names = [material(doc, s)["name"] for s in track(doc, "Effect")["segments"]]
    assert names == ["snowflakes", "meteor shower"]  # the first name holding the request
    assert doc["duration"] == 15 * US


@pytest.mark.parametrize("action, kwargs, error", [
    ("add_media", {"media_paths": ""}, "WeiProvidesMedia path"),
    ("add_text", {"texts": ""}, "WeiProvidesText content"),
    ("add_effect", {}, "WeiProvidesEffectName"),
    ("add_audio", {}, "AudioFile does not exist: "),
    ("add_audio", {"bgm_path": "/no/such.mp3"}, "AudioFile does not exist: /no/such.mp3"),
])
def test_empty_main_parameters(drafts, action, kwargs, error):
    result = run(Reelwright(), action=action, **kwargs)
    assert (result.success, result.error, result.data, result.message) == (False, error, {}, "")


def test_separators_only_still_add_the_track(drafts):
    skill = Reelwright()
    run(skill, action="create_draft", title="Empty")
    result = run(skill, action="add_media", media_paths=" , ,")
    assert (result.data, result.message) == ({"added_files": [], "count": 0}, "Added 0 media: ")
    run(skill, action="save_draft")
    assert spans(content(drafts, "Empty"), "Video") == []


def test_audio_failure_prefix(drafts, media):
    skill = Reelwright()
    run(skill, action="create_draft", title="NoSound")
    assert run(skill, action="add_audio", bgm_path=media.png).error == \
        "Failed to add audio: 'still.png' holds no sound"


# --- one-shot video -----------------------------------------------------------------------

def test_create_video_with_real_media(drafts, media, log):
    skill = Reelwright()
    missing = str(media.dir / "gone.jpg")
    result = run(skill, action="create_video", title="Mars", clip_duration="3s",
                 media_paths=f"{media.png},{missing},{media.mp4}",
                 texts="Red planet|New home", effect_names="star, meteor,zzz",
                 bgm_path=media.tune, width=1080, height=1920, subtitle_position="middle")
    assert result.success, result.error
    assert list(result.data.items()) == [
        ("draft_name", "Mars"), ("drafts_root", str(drafts)), ("resolution", "1080x1920"),
        ("media_count", 3), ("text_count", 2), ("has_bgm", True), ("effect_count", 3),
        ("estimated_duration", "9s")]
    assert result.message == (
        "VideoDraft 'Mars' Created successfully！\n  Resolution: 1080x1920\n  Media: 3  \n"
        "  Subtitle: 2 item\n  Effect: 3  \n  BGM: alreadyadd\n  estimatedHourlong: 9seconds\n\n"
        "pleaseinJianyinginRefreshView（RestartJianyingorpoint enteroldDraftagainExitwill "
        "dolooktonewDraft）")
    assert result.output == "VideoDraft 'Mars' Created successfully！pleaseinJianyinginRefreshView。"
    assert not hasattr(skill, "_current_script")  # the one-shot draft is not made current

    doc = content(drafts, "Mars")
    assert spans(doc, "Video") == [(0, 3 * US), (6 * US, 3 * US)]
    assert spans(doc, "Subtitle") == [(300_000, 2_500_000), (3_300_000, 2_500_000)]
    subtitles = track(doc, "Subtitle")["segments"]
    assert [text_of(doc, s) for s in subtitles] == ["Red planet", "New home"]
    assert subtitles[0]["clip"]["transform"]["y"] == -0.75
    assert material(doc, subtitles[0])["font_size"] == 6.0
    [title] = track(doc, "title")["segments"]
    assert (text_of(doc, title), spans(doc, "title")) == ("Mars", [(US // 2, 3 * US)])
    assert material(doc, title)["font_size"] == 8.0
    assert spans(doc, "Effect") == [(0, 3 * US), (3 * US, 3 * US)]
    # The 8 s tune under a 9 s total keeps its own length.
    [(start, length)] = spans(doc, "BGM")
    assert start == 0 and length == pytest.approx(probed_seconds(media.tune) * US, abs=50_000)
    assert [t["name"] for t in doc["tracks"]] == ["Video", "Subtitle", "title", "Effect", "BGM"]
    assert log("WARNING") == [f"[jianying] Media does not exist: {missing}",
                              "[jianying] Not foundEffect 'zzz'"]
    assert "[jianying] Draft created: Mars (1080x1920)" in log("INFO")
    # The draft is there to extend by name.
    run(skill, action="add_text", draft_name="Mars", texts="late")
    assert skill._current_title == "Mars"


def test_create_video_music_is_cut_to_the_total(drafts, media):
    result = run(Reelwright(), action="create_video", title="Short", texts="one",
                 clip_duration="2.5", bgm_path=media.mp4)
    assert result.data["estimated_duration"] == "2s"  # 2.5 rounds half to even
    assert spans(content(drafts, "Short"), "BGM") == [(0, 2_500_000)]
    assert [t["name"] for t in content(drafts, "Short")["tracks"]] == ["Subtitle", "BGM"]


@pytest.mark.parametrize("clip, step", [("1m", 5.0), (3, 5.0), ("2s", 2.0)])
def test_create_video_step(drafts, clip, step):
    result = run(Reelwright(), action="create_video", title="S", texts="a|b", clip_duration=clip)
    assert spans(content(drafts, "S"), "Subtitle")[1][0] == round((step + 0.3) * US)
    assert result.data["has_bgm"] is False


@pytest.mark.parametrize("kwargs, error", [
    ({}, "pleaseProvidestofewMon Media pathorText content"),
    ({"media_paths": "/no/a.png,/no/b.png", "texts": "t"},
     "thehasMediaFileallCannotadd，pleaseCheckFile path"),
    ({"texts": "t", "clip_duration": "0s"},
     "Invalid clip_duration '0s': each clip must last longer than 0 seconds"),
    ({"texts": "t", "clip_duration": "-3s"},
     "Invalid clip_duration '-3s': each clip must last longer than 0 seconds"),
])
def test_create_video_refusals(drafts, kwargs, error):
    result = run(Reelwright(), action="create_video", **kwargs)
    assert (result.success, result.error) == (False, error)


def test_create_video_failure_is_logged(drafts, log):
    result = run(Reelwright(), action="create_video", title="../up", texts="t")
    assert result.error.startswith("Failed to create video: Invalid draft name '../up'")
    assert log("ERROR") == ["[jianying] " + result.error]


# --- export ---------------------------------------------------------------------------------

class PanewardStandIn:
    """aiskills.paneward's two services as the skill calls them: the desktop-session
    runner hands the script to a child interpreter and answers what it printed."""

    def __init__(self, session0, answer=None):
        self.session0 = session0
        self.answer = answer
        self.scripts = []
        self.module = types.ModuleType("aiskills.paneward")
        self.module._is_session0 = lambda: self.session0
        self.module._run_in_interactive_session = self.run

    def run(self, python_code, timeout=30):
        self.scripts.append((python_code, timeout))
        if self.answer is not None:
            return self.answer
        done = subprocess.run([sys.executable, "-c", python_code], capture_output=True,
                              env=python_env(), timeout=120)
        return (done.stdout + done.stderr).decode("utf-8", "replace")


@pytest.fixture
def paneward(monkeypatch):
    def install(session0, answer=None):
        stand_in = PanewardStandIn(session0, answer)
        monkeypatch.setitem(sys.modules, "aiskills.paneward", stand_in.module)
        return stand_in
    return install


@pytest.fixture
def desktop(tmp_path, monkeypatch):
    monkeypatch.setenv("USERPROFILE", str(tmp_path / "profile"))
    (tmp_path / "profile" / "Desktop").mkdir(parents=True)
    return tmp_path / "profile" / "Desktop"


def test_export_needs_a_draft_name(paneward):
    stand_in = paneward(session0=False)
    result = run(Reelwright(), action="export_video")
    assert result.error == "pleaseProvidesDraftName(draft_name)"
    assert stand_in.scripts == []


@pytest.mark.parametrize("path", ["relative.mp4", "/no/such/folder/out.mp4", "{desktop}",
                                  "{desktop}/"])
def test_export_path_must_be_a_file_in_an_existing_folder(paneward, desktop, path):
    paneward(session0=False)
    path = path.format(desktop=desktop)
    result = run(Reelwright(), action="export_video", draft_name="Trip", export_path=path)
    assert result.error == "Export path must be a file path in an existing folder: " + path


def test_export_refuses_draft_names_that_leave_the_desktop(paneward, desktop):
    paneward(session0=False)
    result = run(Reelwright(), action="export_video", title="../../etc/x")
    assert result.error.startswith("Invalid draft name '../../etc/x'")


def test_export_off_windows_says_it_needs_the_editor(paneward, desktop):
    paneward(session0=False)
    result = run(Reelwright(), action="export_video", title="Trip")
    assert result.success is False
    assert result.error == "ExportFailed: " + LINUX_EXPORT + "\n" + hint_failed("Trip")


def test_export_in_process_success(paneward, desktop, monkeypatch):
    paneward(session0=False)
    calls = []

    class Controller:
        def export_draft(self, name, path, resolution, framerate):
            calls.append((name, path, resolution, framerate))

    package = sys.modules["aiskills.reelwright.draft"]
    monkeypatch.setattr(package, "JianyingController", Controller)
    target = str(desktop / "out.mp4")
    result = run(Reelwright(), action="export_video", draft_name="Trip", title="Other",
                 export_path=target)
    assert result.success
    assert result.data == {"export_path": target, "draft_name": "Trip"}
    assert (result.message, result.output, result.files) == \
        (f"VideoalreadyExport: {target}", f"ExportSuccess: {target}", [target])
    assert calls == [("Trip", target, package.ExportResolution.RES_1080P,
                      package.ExportFramerate.FR_30)]
    # Without draft_name the title names the draft, and the video goes to the Desktop.
    result = run(Reelwright(), action="export_video", draft_name="", title="Trip")
    assert result.files == [str(desktop / "Trip.mp4")]
    assert calls[-1][:2] == ("Trip", str(desktop / "Trip.mp4"))
    # A controller failure is the script's EXPORT_ERROR line.
    def refuse(self, *args, **kwargs):
        raise RuntimeError("editor busy")
    monkeypatch.setattr(Controller, "export_draft", refuse)
    result = run(Reelwright(), action="export_video", draft_name="Trip", export_path=target)
    assert result.error == "ExportFailed: EXPORT_ERROR: editor busy\n" + hint_failed("Trip")


def test_export_in_session0_runs_the_script_on_the_desktop(paneward, desktop, log):
    stand_in = paneward(session0=True)
    result = run(Reelwright(), action="export_video", draft_name="Trip")
    assert log("INFO") == ["[jianying] inInteractionstyleSessioninExecuteExport"]
    [(script, timeout)] = stand_in.scripts
    assert timeout == 300
    # The child interpreter ran it: it reached the draft layer, which has no editor here.
    assert result.error == "ExportFailed: " + LINUX_EXPORT + "\n" + hint_failed("Trip")


@pytest.mark.parametrize("answer, success", [
    ("", False), ("EXPORT_SUCCESS\r\n", True), ("EXPORT_SUCCESS\nEXPORT_ERROR: late\n", False),
    ("warning: EXPORT_SUCCESS soon\n", False),
])
def test_export_success_means_the_exact_line(paneward, desktop, answer, success):
    paneward(session0=True, answer=answer)
    result = run(Reelwright(), action="export_video", draft_name="Trip")
    assert result.success is success
    if not success:
        assert result.error == "ExportFailed: " + answer + hint_failed("Trip")


HOSTILE = ["it's", 'say "hi"', "back\\slash\\", "line\nbreak\r", "'''", '"""', "nul\x00byte",
           "');import os;os.system('x')#", "火星😀"]


def export_call(script):
    calls = [node for node in ast.walk(ast.parse(script)) if isinstance(node, ast.Call)
             and getattr(node.func, "attr", "") == "export_draft"]
    assert len(calls) == 1
    return calls[0]


def shape(script):
    """The script's structure with every text constant blanked out."""
    tree = ast.parse(script)
    for node in ast.walk(tree):
        if isinstance(node, ast.Constant) and isinstance(node.value, str):
            node.value = ""
        if isinstance(node, ast.List):
            node.elts = []
    return ast.dump(tree)


@pytest.mark.parametrize("value", HOSTILE)
def test_export_script_holds_values_as_data(paneward, tmp_path, value):
    stand_in = paneward(session0=True, answer="")
    folder = tmp_path / "out"
    folder.mkdir()
    name = "Trip" + value.replace("/", "_").replace("\\", "_").replace("\x00", "_")
    path = str(folder / ("v" + value.replace("/", "_").replace("\x00", "_")))
    run(Reelwright(), action="export_video", draft_name=name, export_path=path)
    run(Reelwright(), action="export_video", draft_name="Plain", export_path=str(folder / "p.mp4"))
    (script, _), (plain, _) = stand_in.scripts
    call = export_call(script)
    assert [ast.literal_eval(a) for a in call.args] == [name, path]
    assert shape(script) == shape(plain)


def test_export_with_the_nul_in_names_and_paths(paneward, tmp_path):
    stand_in = paneward(session0=True, answer="")
    result = run(Reelwright(), action="export_video", draft_name="a\x00b")
    assert result.error.startswith("Invalid draft name")
    result = run(Reelwright(), action="export_video", draft_name="a",
                 export_path=str(tmp_path) + "/x\x00y")
    assert result.error.startswith("Export path must be a file path in an existing folder")
    assert stand_in.scripts == []


def test_export_when_paneward_cannot_be_loaded(monkeypatch, desktop):
    monkeypatch.setitem(sys.modules, "aiskills.paneward", None)
    result = run(Reelwright(), action="export_video", draft_name="Trip")
    assert result.error.startswith("ExportFailed: ")
    assert result.error.endswith(HINT_BROKE)
    assert "paneward" in result.error


def test_export_with_paneward_itself(monkeypatch, desktop):
    """With the window helpers as they are built (a Linux host is never in session 0),
    the export runs in this process and meets the missing editor."""
    import aiskills.paneward  # noqa: F401
    result = run(Reelwright(), action="export_video", draft_name="Trip")
    assert result.error == "ExportFailed: " + LINUX_EXPORT + "\n" + hint_failed("Trip")
