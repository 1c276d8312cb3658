"""aiskills.slidecraft as the host sees it: the two skills' declarations, decks that
LibreOffice opens and renders, and the reader on decks LibreOffice wrote."""

import json
import os
import re
import zipfile

import pytest

from aiskills import slidecraft
from office_tools import (contrast, pdf_pages, pdf_text, render_page, run, scratch_host,  # noqa: F401
                          soffice_convert, solid_png, zip_bomb)

CREATE = slidecraft.PPTCreateSkill()
READ = slidecraft.PPTReadSkill()


def create(**kwargs):
    return run(CREATE.execute(**kwargs))


def read(**kwargs):
    return run(READ.execute(**kwargs))


@pytest.fixture(autouse=True)
def data_dir(scratch_host):
    return scratch_host


# ---- Declarations

def test_module_table_and_colour_helper():
    assert list(slidecraft.THEMES) == ["professional", "modern", "nature", "warm", "dark", "minimal"]
    assert slidecraft.THEMES["dark"] == {"primary": "E2E8F0", "secondary": "A0AEC0", "accent": "63B3ED",
                                         "light": "2D3748", "bg": "1A202C", "text": "E2E8F0", "muted": "A0AEC0"}
    assert tuple(slidecraft._hex_to_rgb("##1A365Dxyz")) == (26, 54, 93)
    with pytest.raises(ValueError):
        slidecraft._hex_to_rgb("12")


def test_declarations():
    assert (CREATE.name, CREATE.category, CREATE.dangerous) == ("ppt-create", "doc", True)
    assert [(p.name, p.type, p.required, p.default) for p in CREATE.parameters] == [
        ("slides", "string", True, None), ("output_path", "string", True, None),
        ("theme", "string", False, "professional"), ("font", "string", False, "SimHei")]
    assert CREATE.parameters[2].enum == list(slidecraft.THEMES)
    assert CREATE.description.startswith("Generates PowerPoint (PPTX) Presentation。Supports cover page、")
    assert (READ.name, READ.category, READ.dangerous) == ("ppt-read", "doc", False)
    assert READ.description == "Read PowerPoint (PPTX) file，Extract text content。"
    assert [(p.name, p.type, p.required, p.default) for p in READ.parameters] == [
        ("path", "string", True, None), ("max_chars", "integer", False, 30000)]
    assert type(READ).__doc__ == "Read PowerPoint file content"
    assert type(CREATE).__doc__.startswith("Generates PowerPoint Presentation")


# ---- Decks opened by LibreOffice (one conversion for the whole file)

SLIDES = [
    {"type": "cover", "title": "季度报告 Quarterly", "subtitle": "Second quarter", "author": "Ann Lee"},
    {"type": "toc", "items": ["Results", "Outlook"]},
    {"type": "section", "title": "Results"},
    {"type": "content", "title": "Highlights", "body": ["Revenue up", "Costs down"]},
    {"type": "content", "title": "Figures", "table": {"headers": ["Region", "Sales"], "rows": [["North", 12], ["South", 7.5]]}},
    {"type": "content", "title": "Chart", "image": {"path": "PICTURE", "caption": "Orange block"}},
    {"type": "summary", "points": ["Keep going"]},
]


@pytest.fixture(scope="module")
def converted(tmp_path_factory):
    root = tmp_path_factory.mktemp("decks")
    picture = solid_png(root / "block.png", 40, 20, (255, 140, 0))  # drawn 9 inches wide
    slides = json.loads(json.dumps(SLIDES).replace("PICTURE", picture))
    decks = {}
    for theme in ("professional", "dark"):
        path = root / f"{theme}.pptx"
        result = run(CREATE.execute(slides=json.dumps(slides), output_path=str(path), theme=theme,
                                    font="Noto Sans CJK SC"))
        assert result.success, result.error
        decks[theme] = str(path)
    pdfs = soffice_convert(list(decks.values()), "pdf", root / "pdf", root / "profile")
    # A deck LibreOffice wrote itself, for the reader.
    rewritten = soffice_convert([decks["professional"]], "pptx", root / "lo", root / "profile")
    return {"root": root, "decks": decks, "pdf": {t: pdfs[p] for t, p in decks.items()},
            "lo_deck": rewritten[decks["professional"]]}


def test_deck_opens_with_every_slide_and_text(converted):
    pages, size = pdf_pages(converted["pdf"]["professional"])
    assert pages == len(SLIDES)
    assert size == pytest.approx((960, 540), abs=1)  # 13.333 x 7.5 inches
    text = " ".join(pdf_text(converted["pdf"]["professional"]).split())  # as words
    for expected in ["季度报告 Quarterly", "Second quarter", "Ann Lee", "Directory", "1. Results", "2. Outlook",
                     "● Revenue up", "Region", "North", "12", "7.5", "Orange block", "Summary", "✓ Keep going",
                     "2/7", "7/7"]:
        assert expected in text, expected
    assert "1/7" not in text  # the cover carries no number


def test_picture_and_table_are_drawn(converted, tmp_path):
    picture_slide = render_page(converted["pdf"]["professional"], 6, tmp_path)
    r, g, b = picture_slide.pixel(0.5, 0.4)  # inside the 9-inch-wide picture
    assert r > 200 and 100 < g < 180 and b < 60, (r, g, b)
    table_slide = render_page(converted["pdf"]["professional"], 5, tmp_path)
    header = table_slide.pixel(0.5, 0.24)
    assert header == pytest.approx((0x1A, 0x36, 0x5D), abs=12)  # the primary colour


@pytest.mark.parametrize("page, text_box", [
    (1, (0.15, 0.44, 0.6, 0.6)),   # cover title
    (3, (0.3, 0.33, 0.7, 0.55)),   # section title
    (4, (0.07, 0.22, 0.4, 0.35)),  # content points
])
def test_dark_theme_is_readable(converted, tmp_path, page, text_box):
    picture = render_page(converted["pdf"]["dark"], page, tmp_path, dpi=60)
    pixels = picture.region(*text_box)
    background = max(set(pixels), key=pixels.count)
    brightest = max(pixels, key=lambda p: sum(p))
    assert sum(background) < 3 * 90, background  # a dark surface
    assert contrast(brightest, background) > 7, (brightest, background)


def test_reader_on_a_deck_libreoffice_wrote_out_of_file_name_order(converted, tmp_path):
    # Show the stored slides in reverse order: the deck's list decides, not the names.
    source = converted["lo_deck"]
    shuffled = tmp_path / "shuffled.pptx"
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(shuffled, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename == "ppt/presentation.xml":
                text = data.decode()
                ids = re.findall(r"<p:sldId [^>]*/>", text)
                assert len(ids) == len(SLIDES)
                text = text.replace("".join(ids), "".join(reversed(ids)))
                data = text.encode()
            zout.writestr(item, data)
    result = read(path=str(shuffled))
    assert result.success, result.error
    assert result.data == {"path": str(shuffled), "slides": 7}
    assert result.message == "PPT read: shuffled.pptx (7 slides)"
    # Every slide's page number was drawn first, so it leads that slide's texts.
    assert result.output == (
        "--- Slide 1 ---\n7/7\nSummary\n✓  Keep going\n"
        "--- Slide 2 ---\n6/7\nChart\nOrange block\n"
        "--- Slide 3 ---\n5/7\nFigures\n"
        "--- Slide 4 ---\n4/7\nHighlights\n●  Revenue up\n●  Costs down\n"
        "--- Slide 5 ---\n3/7\nResults\n"
        "--- Slide 6 ---\n2/7\nDirectory\n1.  Results\n2.  Outlook\n"
        "--- Slide 7 ---\n季度报告 Quarterly\nSecond quarter\nAnn Lee")


# ---- Results and failures of the create skill

def test_default_names_differ_within_one_second(data_dir):
    first = create(slides="[]", _agent_path="team/alice")
    second = create(slides="[]", _agent_path="team/alice")
    assert first.success and second.success
    assert first.files != second.files
    folder = os.path.dirname(first.files[0])
    assert os.path.dirname(second.files[0]) == folder
    assert re.fullmatch(r"ppt_\d+\.pptx", os.path.basename(first.files[0]))
    assert sorted(os.listdir(folder)) == sorted(os.path.basename(f) for f in first.files + second.files)
    assert first.message == f"PPT generated: {first.files[0]} (0 slides)"
    assert first.data == {"path": first.files[0], "slides": 0, "theme": "professional"}


@pytest.mark.parametrize("slides, count, text", [
    ('{"a": 1}', 1, "{'a': 1}"),
    ("42", 1, "42"),
    ('[5, {"type": "section", "title": "A"}]', 2, "2/2"),
    ('[{"type": "chart"}]', 1, "1/1"),
])
def test_lone_values_and_skipped_entries(tmp_path, slides, count, text):
    result = create(slides=slides, output_path=str(tmp_path / "d.pptx"), theme="Professional")
    assert result.success, result.error
    assert result.data["slides"] == count and result.data["theme"] == "Professional"
    assert text in read(path=str(tmp_path / "d.pptx")).output


def test_paths_as_given(tmp_path):
    home = create(slides="[]", output_path="~/decks/a.pptx")
    assert home.files == [str(tmp_path / "home" / "decks" / "a.pptx")]
    relative = create(slides="[]", output_path=" b.pptx")  # the blank is kept: a relative name
    assert relative.files == [str(tmp_path / " b.pptx")]
    blank = create(slides="[]", output_path="   ", _agent_path="x")
    assert "/agents/x/userfiles/ppt_" in blank.files[0]


def test_failures_leave_no_file(tmp_path, data_dir):
    assert create().error.startswith("slides JSON Parse failed: Expecting value")
    bad = create(slides='[{"type": "toc", "items": null}]', _agent_path="f")
    assert bad.error == "PPT Generation failed: 'NoneType' object is not iterable"
    folder = data_dir / "agents" / "f" / "userfiles"
    assert os.listdir(folder) == []  # the folder stays, no file, no reserved name
    target = tmp_path / "keep.pptx"
    target.write_bytes(b"earlier")
    assert not create(slides='[{"type": "summary", "points": 3}]', output_path=str(target)).success
    assert target.read_bytes() == b"earlier"
    blocked = tmp_path / "file"
    blocked.write_text("x")
    assert create(slides="[]", output_path=str(blocked / "d.pptx")).error.startswith(
        "PPT Generation failed: [Errno 17] File exists")


def test_control_characters_are_dropped(tmp_path):
    result = create(slides=json.dumps([{"type": "cover", "title": "a\x00b\x07c\ufffe"}]),
                    output_path=str(tmp_path / "c.pptx"))
    assert result.success, result.error
    assert read(path=str(tmp_path / "c.pptx")).output == "--- Slide 1 ---\nabc"


# ---- The read skill's own failures and cut

def test_read_failures(tmp_path):
    assert read(path="~/missing.pptx").error == "File does not exist: ~/missing.pptx"
    assert read().error.startswith("PPT Read failed: ")  # the current folder
    text = tmp_path / "notes.pptx"
    text.write_text("plain text")
    assert read(path=str(text)).error.startswith("PPT Read failed: ")


def test_hostile_files_fail_at_once(tmp_path):
    fifo = tmp_path / "pipe.pptx"
    os.mkfifo(fifo)  # nobody writes: opening it for reading would wait for ever
    assert read(path=str(fifo)).error == \
        "PPT Read failed: cannot open the package: not a regular file: it is a FIFO"
    bomb = zip_bomb(tmp_path / "bomb.pptx", "ppt/presentation.xml",
                    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml")
    assert bomb.stat().st_size < 1 << 20
    assert read(path=str(bomb)).error == \
        "PPT Read failed: part 'ppt/presentation.xml' is larger than a document part may be"


def test_read_cut(tmp_path):
    create(slides='[{"type": "cover", "title": "abc"}]', output_path=str(tmp_path / "c.pptx"))
    whole = "--- Slide 1 ---\nabc"
    assert read(path="c.pptx", max_chars=len(whole)).output == whole
    assert read(path="c.pptx", max_chars=len(whole) - 1).output == whole[:-1] + "\n..."
    assert read(path="c.pptx", max_chars=0).output == "\n..."
    assert read(path="c.pptx", max_chars=-2).output == whole[:-2] + "\n..."
