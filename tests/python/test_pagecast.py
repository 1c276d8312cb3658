"""aiskills.pagecast as the host sees it: "pdf-create" checked with independent readers
(pdftotext, pdfinfo, pdffonts, pdfimages, pypdf, pages rendered by pdftoppm), and
"pdf-read" on PDFs that other writers made (LibreOffice, ReportLab)."""

import json
import os
import re
import shutil
import subprocess
import time
import zlib

import pytest
from pypdf import PdfReader, PdfWriter

import aiskills.pagecast as pagecast
from aiskills.base import Skill, SkillParameter, SkillResult
from host_calls import run_skill as run
from office_tools import bomb_pdf

LOGGER = "corvane.pagecast"
CUT = "\n\n... (Truncated\uff0ctotal "
A4 = (595.28, 841.89)
LETTER = (612.0, 792.0)


def create(**kwargs):
    return run(pagecast.PDFCreateSkill, **kwargs)


def read(**kwargs):
    return run(pagecast.PDFReadSkill, **kwargs)


def tool(*argv):
    return subprocess.run(argv, capture_output=True, text=True, check=True, timeout=120).stdout


def text_of(pdf):
    return tool("pdftotext", "-enc", "UTF-8", str(pdf), "-")


def info(pdf):
    fields = dict(line.split(":", 1) for line in tool("pdfinfo", str(pdf)).splitlines() if ":" in line)
    w, h = re.match(r"\s*([\d.]+) x ([\d.]+) pts", fields["Page size"]).groups()
    return {"pages": int(fields["Pages"]), "size": (float(w), float(h)),
            "title": fields.get("Title", "").strip(), "author": fields.get("Author", "").strip()}


def page_pixels(pdf, page):
    """The page rendered at 72 dpi (one pixel per point), as a pixel lookup."""
    data = subprocess.run(["pdftoppm", "-r", "72", "-f", str(page), "-l", str(page), str(pdf)],
                          capture_output=True, check=True, timeout=120).stdout
    magic, width, height, maxval, pixels = data.split(maxsplit=4)
    assert magic == b"P6" and maxval == b"255"
    width = int(width)

    def at(x, y):
        i = 3 * (int(y) * width + int(x))
        return tuple(pixels[i:i + 3])
    return at


def hex_rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def close(rgb, want, slack=6):
    return all(abs(a - b) <= slack for a, b in zip(rgb, want))


def png(path, width, height, rgb):
    """A plain RGB PNG, written without an imaging library."""
    def chunk(kind, body):
        return (len(body).to_bytes(4, "big") + kind + body
                + zlib.crc32(kind + body).to_bytes(4, "big"))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    path.write_bytes(b"\x89PNG\r\n\x1a\n"
                     + chunk(b"IHDR", width.to_bytes(4, "big") + height.to_bytes(4, "big") + b"\x08\x02\0\0\0")
                     + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    return path


@pytest.fixture
def sandbox(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("HOME", str(tmp_path / "home"))
    monkeypatch.setenv("CORVANE_DATA_DIR", str(tmp_path / "data"))
    return tmp_path


# --- the module as loaded --------------------------------------------------------

def test_module_surface_and_declarations():
    assert list(pagecast.PALETTES) == ["report", "proposal", "academic", "minimal", "dark", "warm"]
    assert pagecast.PALETTES["dark"] == {"primary": "#e2e8f0", "secondary": "#a0aec0",
                                         "accent": "#63b3ed", "text": "#e2e8f0", "muted": "#a0aec0"}
    assert pagecast.PALETTES["proposal"]["accent"] == "#d69e2e"

    c = pagecast.PDFCreateSkill
    assert issubclass(c, Skill) and c.name == "pdf-create" and c.category == "pdf" and c.dangerous is True
    assert c.__doc__.startswith("Generate PDF Document \u2014 Supports cover page\u3001title")
    assert c.__doc__.endswith("\u2014 Hintframe\n    ")
    assert [(p.name, p.type, p.required, p.default, p.enum) for p in c.parameters] == [
        ("content", "string", True, None, None),
        ("output_path", "string", True, None, None),
        ("title", "string", False, "", None),
        ("subtitle", "string", False, "", None),
        ("author", "string", False, "", None),
        ("palette", "string", False, "report", ["report", "proposal", "academic", "minimal", "dark", "warm"]),
        ("cover", "boolean", False, True, None),
        ("page_size", "string", False, "A4", ["A4", "Letter"]),
    ]
    assert c.parameters[0].description.endswith("Markdown Example: # title\\nBodysegmentFall\\n- ListItem")

    r = pagecast.PDFReadSkill
    assert r.name == "pdf-read" and r.category == "pdf" and r.dangerous is False
    assert r.__doc__ == "Read PDF File content\uff0cExtractText"
    assert [(p.name, p.type, p.required, p.default) for p in r.parameters] == [
        ("path", "string", True, None), ("page_start", "integer", False, 1),
        ("page_end", "integer", False, 0), ("max_chars", "integer", False, 50000)]
    assert all(isinstance(p, SkillParameter) for p in c.parameters + r.parameters)


def test_markdown_reader_is_a_module_function():
    assert pagecast._markdown_to_blocks("# T\n\n- a\n- b\n\n> note\n\nx\ny") == [
        {"type": "h1", "text": "T"}, {"type": "bullet", "items": ["a", "b"]},
        {"type": "callout", "text": "note", "style": "info"}, {"type": "body", "text": "x y"}]
    assert pagecast._markdown_to_blocks("  \n") == []
    with pytest.raises(AttributeError):
        pagecast._markdown_to_blocks(5)


# --- creating -----------------------------------------------------------------------

EVERY_BLOCK = [
    {"type": "h1", "text": "Heading One"},
    {"type": "h2", "text": 42},
    {"type": "h3", "text": "Heading Three"},
    {"text": "Body <b>bold?</b> & more"},
    {"type": "bullet", "items": ["apple", "pear"]},
    {"type": "numbered", "items": ["first", "second"]},
    {"type": "table", "headers": ["Name", "Qty"], "rows": [["bolt", 7], ["nut"]]},
    {"type": "image", "path": "PICTURE"},
    {"type": "image", "path": "NOT_A_PICTURE"},
    {"type": "divider"},
    {"type": "pagebreak"},
    {"type": "spacer", "height": 30},
    {"type": "callout", "text": "Mind the gap", "style": "warning"},
    {"type": "quote", "text": "never shown"},
    "not a block",
]


def every_block(tmp_path):
    picture = png(tmp_path / "pic.png", 40, 20, (200, 30, 30))
    (tmp_path / "notes.png").write_text("not a picture")
    text = json.dumps(EVERY_BLOCK).replace("NOT_A_PICTURE", str(tmp_path / "notes.png"))
    return text.replace("PICTURE", str(picture))


@pytest.mark.parametrize("palette", list(pagecast.PALETTES))
def test_every_block_in_every_palette(sandbox, palette):
    out = sandbox / f"{palette}.pdf"
    result = create(content=every_block(sandbox), output_path=str(out), title="Cover Title",
                    subtitle="Sub", author="Ann", palette=palette)
    assert result.success, result.error
    assert result.message == f"PDF DocumentalreadyGenerates: {out}"
    assert result.files == [str(out)]
    assert result.data == {"path": str(out), "pages": "?", "blocks": len(EVERY_BLOCK)}
    assert result.error is None and result.output == ""

    text = text_of(out)
    for piece in ["Cover Title", "Sub", "Ann", "Heading One", "42", "Heading Three",
                  "Body <b>bold?</b> & more", "Name", "Qty", "bolt", "7", "nut", "Mind the gap",
                  "[ImageLoad", "notes.png']"]:
        assert piece in text, piece
    for item in [r"\u2022\s+apple", r"\u2022\s+pear", r"1\.\s+first", r"2\.\s+second"]:
        assert re.search(item, text), item
    assert "never shown" not in text and "not a block" not in text
    meta = info(out)
    assert meta["pages"] == 3  # cover, blocks, and the blocks after the page break
    assert meta["size"] == pytest.approx(A4, abs=0.01)
    assert meta["title"] == "" and meta["author"] == ""
    assert "image" in tool("pdfimages", "-list", str(out)).splitlines()[2]

    # Colours where they are drawn: the page, and the cover's accent rule.
    roles = pagecast.PALETTES[palette]
    cover = page_pixels(out, 1)
    page = (26, 32, 44) if palette == "dark" else (255, 255, 255)
    assert close(cover(5, 5), page)
    rule_y = 841.89 * 0.3 + 30 + 1.5
    assert close(cover(297, rule_y), hex_rgb(roles["accent"]))


def test_table_look_and_dark_readability(sandbox):
    blocks = [{"type": "table", "headers": ["A", "B", "C"], "rows": [["1", "2", "3"], ["4", "5", "6"]]}]
    for palette in ("report", "dark"):
        out = sandbox / f"t-{palette}.pdf"
        assert create(content=json.dumps(blocks), output_path=str(out), palette=palette).success
        at = page_pixels(out, 1)
        # The header row (28 high) is the primary colour, the first body row (24 high)
        # the row colour, the second the other one; the table is 20 narrower than the
        # frame, centred.
        assert close(at(42, 32), hex_rgb(pagecast.PALETTES[palette]["primary"]))
        first, second = at(42, 30 + 28 + 2), at(42, 30 + 28 + 24 + 2)
        if palette == "dark":
            assert close(first, (26, 32, 44)) and close(second, (45, 55, 72))
        else:
            assert close(first, (255, 255, 255)) and close(second, hex_rgb("#f7fafc"))
        assert close(at(36, 32), (26, 32, 44) if palette == "dark" else (255, 255, 255))


def test_picture_keeps_its_proportions(sandbox):
    wide = png(sandbox / "wide.png", 400, 100, (20, 40, 200))
    out = sandbox / "pic.pdf"
    blocks = [{"type": "image", "path": str(wide), "width": 400}]
    assert create(content=json.dumps(blocks), output_path=str(out)).success
    at = page_pixels(out, 1)
    # A 400 by 300 box; the 4:1 picture fills its width and a quarter of its height.
    centre = 595.28 / 2
    assert close(at(centre, 30 + 50), (20, 40, 200))
    assert close(at(centre - 195, 30 + 50), (20, 40, 200))
    assert close(at(centre, 30 + 110), (255, 255, 255))


def test_chinese_text_is_set_in_an_embedded_chinese_face(sandbox, log):
    out = sandbox / "zh.pdf"
    result = create(content="# 年度报告\n\n这是正文，包含中文与English。", output_path=str(out), cover=False)
    assert result.success, result.error
    text = text_of(out)
    assert "年度报告" in text and "这是正文，包含中文与English。" in text
    fonts = tool("pdffonts", str(out)).splitlines()[2:]
    assert fonts and all(" yes " in line for line in fonts), fonts
    assert any(re.search(r"WenQuanYi|NotoSansCJK", line) for line in fonts), fonts
    wqy = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"
    assert f"PDFChinese fontRegisterSuccess: WQYZenHei ({wqy})" in log("DEBUG")
    assert log("WARNING") == []


@pytest.mark.parametrize("content, texts", [
    # Content that merely begins like a JSON value is Markdown or plain text.
    ("1. First item\n2. Second", ["1. First item", "2. Second"]),
    ("2024 annual report", ["2024 annual report"]),
    ("true story", ["true story"]),
    ('"Quote" said the agent', ['"Quote" said the agent']),
    # A JSON list followed by remarks is the list.
    ('\n [{"type": "h2", "text": "Only"}] Here you go!', ["Only"]),
    ('{"type": "h1", "text": "Hi"}', ["{'type': 'h1', 'text': 'Hi'}"]),
    ('"Quote"', ["Quote"]),
    ("true", ["True"]),
    ("[Note] text", ["[Note] text"]),
])
def test_content_reading(sandbox, content, texts):
    out = sandbox / "c.pdf"
    result = create(content=content, output_path=str(out), cover=False)
    assert result.success, result.error
    text = " ".join(text_of(out).split())  # blanks as one, as the reader sees them
    for t in texts:
        assert t in text
    if content.startswith("\n ["):
        assert "Here you go" not in text
        assert result.data["blocks"] == 1


def test_content_the_host_decoded_and_content_errors(sandbox):
    out = sandbox / "h.pdf"
    result = create(content=[{"type": "h1", "text": "Host list"}, 5, "x"], output_path=str(out))
    assert result.success and result.data["blocks"] == 3
    assert "Host list" in text_of(out)

    result = create(content="1" * 5000, output_path=str(out))
    assert not result.success
    assert result.error.startswith("content JSON Parse failed: Exceeds the limit (4300 digits)")
    result = create(content="[" * 600, output_path=str(out))
    assert result.error == ("content JSON Parse failed: maximum recursion depth exceeded "
                            "while decoding a JSON array from a unicode string")
    assert result.message == "" and result.files == [] and result.data == {}


def test_empty_content_and_the_cover(sandbox):
    only_cover = sandbox / "cover.pdf"
    result = create(output_path=str(only_cover), title="Lonely")
    assert result.success and result.data["blocks"] == 0
    assert info(only_cover)["pages"] == 1 and "Lonely" in text_of(only_cover)
    for kwargs in ({"title": ""}, {"title": "T", "cover": False}):
        out = sandbox / "nocover.pdf"
        assert create(content="# Body", output_path=str(out), **kwargs).success
        assert info(out)["pages"] == 1 and "T\n" not in text_of(out)


@pytest.mark.parametrize("page_size, size", [("A4", A4), ("a4", A4), ("Letter", LETTER),
                                             ("A5", LETTER), ("", LETTER)])
def test_page_sizes(sandbox, page_size, size):
    out = sandbox / "size.pdf"
    assert create(content="x", output_path=str(out), page_size=page_size).success
    assert info(out)["size"] == pytest.approx(size, abs=0.01)


def test_output_paths(sandbox):
    home = sandbox / "home"
    result = create(content="x", output_path="~/out/r.pdf")
    assert result.success and result.data["path"] == str(home / "out" / "r.pdf")
    assert (home / "out" / "r.pdf").is_file()

    result = create(content="x", output_path=" lead.pdf")
    assert result.data["path"] == str(sandbox / " lead.pdf")

    # No output path: the agent's folder, one name per document even within a second.
    folder = pagecast.get_agent_userfiles_dir("team/writer")
    paths = [create(content="x", output_path="  ", _agent_path="team/writer").data["path"] for _ in range(3)]
    assert len(set(paths)) == 3
    for p in paths:
        assert os.path.dirname(p) == str(folder) and os.path.isfile(p)
        assert re.fullmatch(r"doc_\d+(_\d+)?\.pdf", os.path.basename(p))
    assert os.path.dirname(create(content="x").data["path"]) == str(pagecast.get_agent_userfiles_dir(""))


def test_a_failed_call_leaves_the_earlier_document(sandbox):
    out = sandbox / "doc.pdf"
    assert create(content="# Earlier", output_path=str(out)).success
    before = out.read_bytes()
    for content, error in [
            ('[{"type": "spacer", "height": "tall"}]',
             "PDF Generation failed: unsupported operand type(s) for -: 'float' and 'str'"),
            ('[{"type": "bullet", "items": null}]', "PDF Generation failed: 'NoneType' object is not iterable")]:
        result = create(content=content, output_path=str(out))
        assert (result.success, result.error) == (False, error)
    assert out.read_bytes() == before
    assert sorted(os.listdir(sandbox)) == ["doc.pdf"]

    (sandbox / "a_file").write_text("x")
    result = create(content="x", output_path=str(sandbox / "a_file" / "doc.pdf"))
    assert result.error == f"PDF Generation failed: [Errno 17] File exists: '{sandbox / 'a_file'}'"


def test_font_discovery_is_logged_at_every_call(sandbox, log):
    create(content="x", output_path=str(sandbox / "1.pdf"))
    first = log("DEBUG")
    log.clear()
    create(content="x", output_path=str(sandbox / "2.pdf"))
    assert log("DEBUG") == first
    assert all(line.startswith("PDFChinese fontRegisterSuccess: ") for line in first)


# --- reading -------------------------------------------------------------------------

@pytest.fixture(scope="session")
def foreign_pdfs(tmp_path_factory):
    """PDFs from other writers, made once: LibreOffice from a text file, ReportLab."""
    folder = tmp_path_factory.mktemp("foreign")
    source = folder / "letter.txt"
    lines = []
    for page in range(1, 4):
        lines += [f"Office page {page} line {n} 第{page}页" for n in range(60)]
    source.write_text("\n".join(lines), encoding="utf-8")
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if soffice is None:
        pytest.skip("LibreOffice (libreoffice-writer) is not installed")
    profile = folder / "profile"
    subprocess.run([soffice, f"-env:UserInstallation=file://{profile}", "--headless",
                    "--convert-to", "pdf", "--outdir", str(folder), str(source)],
                   check=True, capture_output=True, timeout=300)

    from reportlab.lib.pagesizes import A4 as RL_A4
    from reportlab.pdfgen import canvas
    made = folder / "reportlab.pdf"
    c = canvas.Canvas(str(made), pagesize=RL_A4)
    for page in range(1, 6):
        c.drawString(72, 750, f"ReportLab page {page}")
        c.drawString(72, 730, "second line")
        c.showPage()
    c.save()
    return {"office": folder / "letter.pdf", "reportlab": made}


def test_reads_pdfs_of_other_writers_like_pypdf(foreign_pdfs):
    for name, path in foreign_pdfs.items():
        result = read(path=str(path))
        assert result.success, result.error
        reference = PdfReader(str(path))
        total = len(reference.pages)
        assert result.data == {"path": str(path), "total_pages": total, "pages_read": total}
        assert result.message == f"alreadyRead PDF: {path.name} (No.1-{total}/{total}page)"
        pieces = result.output.split("\n\n--- No. ")
        assert len(pieces) == total and pieces[0].startswith("--- No. 1 page ---\n")
        for i, piece in enumerate(pieces):
            # The same characters in the same order; where the blanks go between runs
            # of different fonts is each reader's own guess.
            body = "".join(piece.split(" page ---\n", 1)[1].split())
            assert body and body == "".join(reference.pages[i].extract_text().split()), (name, i)
    office = read(path=str(foreign_pdfs["office"])).output
    assert "Office page 3 line 59" in office


@pytest.mark.parametrize("start, end, first, last, read_count", [
    (1, 0, 1, 5, 5), (0, 0, 1, 5, 5), (-4, 0, 1, 5, 5), (2, -1, 2, 5, 4), (2, 99, 2, 5, 4),
    (9, 0, 5, 5, 1), (4, 2, 4, 3, 0), (10 ** 30, -(10 ** 30), 5, 5, 1), (True, 2, 1, 2, 2),
])
def test_page_ranges(foreign_pdfs, start, end, first, last, read_count):
    path = foreign_pdfs["reportlab"]
    result = read(path=str(path), page_start=start, page_end=end)
    assert result.success, result.error
    assert result.data["pages_read"] == read_count
    assert result.message.endswith(f" (No.{first}-{last}/5page)")
    headers = re.findall(r"--- No\. (\d+) page ---", result.output)
    assert headers == [str(n) for n in range(first, last + 1)]
    if read_count == 0:
        assert result.output == ""


def test_cut_to_max_chars(foreign_pdfs):
    path = str(foreign_pdfs["reportlab"])
    whole = read(path=path).output
    n = len(whole)
    assert read(path=path, max_chars=n).output == whole
    assert read(path=path, max_chars=10).output == whole[:10] + CUT + f"{n} characters)"
    assert read(path=path, max_chars=0).output == CUT + f"{n} characters)"
    assert read(path=path, max_chars=-3).output == whole[:-3] + CUT + f"{n} characters)"


def test_read_failures(sandbox, foreign_pdfs):
    assert read(path="~/missing.pdf").error == "File does not exist: ~/missing.pdf"
    assert read().error == f"PDF Read failed: [Errno 21] Is a directory: '{sandbox}'"
    (sandbox / "fake.pdf").write_text("plain text")
    assert read(path=str(sandbox / "fake.pdf")).error.startswith("PDF Read failed: ")
    assert read(path=5).error == "PDF Read failed: expected str, bytes or os.PathLike object, not int"
    assert read(path=str(foreign_pdfs["reportlab"]), page_start=2.0).error == \
        "PDF Read failed: 'float' object cannot be interpreted as an integer"
    assert read(path=str(foreign_pdfs["reportlab"]), max_chars="9").error == \
        "PDF Read failed: '>' not supported between instances of 'int' and 'str'"

    locked = PdfWriter()
    locked.add_blank_page(100, 100)
    locked.encrypt("secret")
    locked.write(str(sandbox / "locked.pdf"))
    assert read(path=str(sandbox / "locked.pdf")).error.startswith("PDF Read failed: ")

    empty = sandbox / "empty.pdf"
    PdfWriter().write(str(empty))
    result = read(path=str(empty))
    assert result.success and result.output == ""
    assert result.data == {"path": str(empty), "total_pages": 0, "pages_read": 0}
    assert result.message == "alreadyRead PDF: empty.pdf (No.1-0/0page)"


def test_reads_back_what_it_wrote(sandbox):
    out = sandbox / "round.pdf"
    blocks = [{"type": "h1", "text": "One"}, {"type": "pagebreak"}, {"text": "Two & <three>"}]
    assert create(content=json.dumps(blocks), output_path=str(out), cover=False).success
    result = read(path=str(out), page_start=2)
    assert result.output == "--- No. 2 page ---\nTwo & <three>"
    assert [p.extract_text().strip() for p in PdfReader(str(out)).pages] == ["One", "Two & <three>"]


def test_documents_made_and_read_on_several_threads(sandbox):
    """Writing and reading let the interpreter go: calls from other threads overlap."""
    import threading

    errors = []

    def work(n):
        for i in range(3):
            out = sandbox / f"t{n}-{i}.pdf"
            made = create(content=f"# Thread {n}\n\n| A | B |\n|---|---|\n| {i} | x |", output_path=str(out))
            got = read(path=str(out))
            if not (made.success and got.success and f"Thread {n}" in got.output):
                errors.append((n, i, made.error, got.error))

    threads = [threading.Thread(target=work, args=(n,)) for n in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    assert errors == []


def test_long_documents_are_written_and_read_whole(sandbox):
    """Long documents are set and read on several threads; nothing may get lost or
    out of order on the way."""
    blocks = []
    for page in range(1, 61):
        blocks += [{"type": "h2", "text": f"Part {page}"},
                   {"text": f"Paragraph {page} " + "filler words " * 30},
                   {"type": "table", "headers": ["n", "n squared"], "rows": [[page, page * page]]},
                   {"type": "pagebreak"}]
    out = sandbox / "long.pdf"
    assert create(content=json.dumps(blocks), output_path=str(out), cover=False).success
    result = read(path=str(out), max_chars=10 ** 7)
    assert result.data["total_pages"] == 60
    reference = PdfReader(str(out))
    pieces = result.output.split("\n\n--- No. ")
    assert len(pieces) == 60
    for i, piece in enumerate(pieces):
        body = piece.split(" page ---\n", 1)[1]
        assert body.startswith(f"Part {i + 1}\nParagraph {i + 1} ")
        assert "".join(body.split()) == "".join(reference.pages[i].extract_text().split())


@pytest.mark.parametrize("layers", [1, 2])
def test_a_deflate_bomb_is_refused(sandbox, layers):
    pdf = bomb_pdf(sandbox / "bomb.pdf", layers=layers)
    assert pdf.stat().st_size < 2 << 20
    assert read(path=str(pdf)).error == "PDF Read failed: the file's streams inflate beyond 256 MB"


def test_a_fifo_or_device_is_refused_at_once(sandbox):
    fifo = sandbox / "pipe.pdf"
    os.mkfifo(fifo)  # nobody writes: opening it for reading would wait for ever
    assert read(path=str(fifo)).error == "PDF Read failed: not a regular file: it is a FIFO"
    assert read(path="/dev/zero").error == "PDF Read failed: not a regular file: it is a character device"


def test_a_block_of_15_mb_is_written_whole(sandbox):
    """A block this long used to be laid out in one piece, past what the layout's
    counters hold: one page came out. Every line must reach the document."""
    words = ("lorem ipsum dolor sit amet consectetur " * (15 * 2 ** 20 // 39))
    out = sandbox / "long.pdf"
    made = create(content=json.dumps([{"text": "FIRST " + words + "LAST"}]), output_path=str(out), cover=False)
    assert made.success
    pages = PdfReader(str(out)).pages
    assert len(pages) > 3000
    assert pages[0].extract_text().startswith("FIRST lorem ipsum")
    assert pages[-1].extract_text().split()[-1] == "LAST"
