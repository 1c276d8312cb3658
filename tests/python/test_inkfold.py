"""aiskills.inkfold as the host sees it: the two skills' declarations, documents that
LibreOffice and python-docx open, and the reader on documents LibreOffice wrote."""

import json
import os
import re

import pytest

from aiskills import inkfold
from office_tools import pdf_pages, pdf_text, run, scratch_host, soffice_convert, solid_png, zip_bomb  # noqa: F401

docx = pytest.importorskip("docx")
from docx.oxml.ns import qn  # noqa: E402
from docx.shared import Pt, RGBColor  # noqa: E402

CREATE = inkfold.DOCXCreateSkill()
READ = inkfold.DOCXReadSkill()
MARK = "\n\n... (Truncated，total {} characters)"


def create(**kwargs):
    return run(CREATE.execute(**kwargs))


def read(**kwargs):
    return run(READ.execute(**kwargs))


@pytest.fixture(autouse=True)
def data_dir(scratch_host):
    return scratch_host


def reference_text(path):
    """What docx-read answers, worked out with python-docx as the reader."""
    document = docx.Document(path)
    pieces = []
    for p in document.paragraphs:
        name = p.style.name if p.style is not None else ""
        text = p.text.strip()
        if not text:
            continue
        if "Heading" in name:
            level = name.replace("Heading", "").strip()
            prefix = "[" + ("#" * int(level) if level.isdigit() else "#") + "] "
        elif "Bullet" in name:
            prefix = "  * "
        elif "Number" in name or "List" in name:
            prefix = "  - "
        else:
            prefix = ""
        pieces.append(prefix + text)
    for number, table in enumerate(document.tables, 1):
        lines = [" | ".join(cell.text.strip() for cell in row.cells) for row in table.rows]
        if not lines:
            continue
        pieces.append(f"\n[Table {number}]")
        pieces.append(lines[0])
        if len(lines) > 1:
            pieces.append("-" * len(lines[0]))
            pieces.extend(lines[1:])
    return "\n".join(pieces)


# ---- Declarations

def test_declarations():
    assert (CREATE.name, CREATE.category, CREATE.dangerous) == ("docx-create", "doc", True)
    assert [(p.name, p.type, p.required, p.default) for p in CREATE.parameters] == [
        ("content", "string", True, None), ("output_path", "string", True, None), ("title", "string", False, ""),
        ("author", "string", False, ""), ("font", "string", False, "SimHei")]
    assert CREATE.parameters[0].description.startswith('Content blocks JSON array。Example: [{"type":"h1"')
    assert (READ.name, READ.category, READ.dangerous) == ("docx-read", "doc", False)
    assert [(p.name, p.type, p.required, p.default) for p in READ.parameters] == [
        ("path", "string", True, None), ("max_chars", "integer", False, 50000)]
    assert type(CREATE).__doc__ == "Generate Word document"
    assert type(READ).__doc__ == "Read Word document content"


# ---- Documents opened by LibreOffice and python-docx (one conversion for the file)

BLOCKS = [
    {"type": "h1", "text": "年度报告 Annual report"},
    {"text": "Opening paragraph with a\ttab."},
    {"type": "h2", "text": "Lists"},
    {"type": "bullet", "items": ["First point", "Second point"]},
    {"type": "numbered", "items": ["Step one", "Step two"]},
    {"type": "numbered", "items": ["Again one"]},
    {"type": "h3", "text": "Figures"},
    {"type": "table", "headers": ["Region", "Sales"], "rows": [["North", 12], ["South"]]},
    {"type": "image", "path": "PICTURE", "width": 200},
    {"type": "pagebreak"},
    {"type": "spacer"},
    {"type": "body", "text": "After the break"},
]

LO_HTML = """<html><body><h1>Annual report</h1><h2>Summary</h2><p>Plain paragraph.</p>
<ul><li>First point</li></ul><table border="1"><tr><td colspan="2">Wide</td><td rowspan="2">Tall</td></tr>
<tr><td>a</td><td>b</td></tr><tr><td>x</td><td>y</td><td>z</td></tr></table>
<table border="1"><tr><td>one row</td></tr></table></body></html>"""


@pytest.fixture(scope="module")
def documents(tmp_path_factory):
    root = tmp_path_factory.mktemp("documents")
    picture = solid_png(root / "block.png", 40, 20, (255, 140, 0))
    ours = root / "ours.docx"
    result = run(CREATE.execute(content=json.dumps(BLOCKS).replace("PICTURE", picture), output_path=str(ours),
                                title="Quarterly", author="Ann Lee", font="Noto Sans CJK SC"))
    assert result.success, result.error
    html = root / "written.html"
    html.write_text(LO_HTML)
    profile = root / "profile"
    pdf = soffice_convert([ours], "pdf", root / "pdf", profile)[str(ours)]
    written = soffice_convert([html], "docx:MS Word 2007 XML", root / "lo", profile)[str(html)]
    return {"ours": str(ours), "pdf": pdf, "lo": written, "result": result}


def test_result_of_the_create_call(documents):
    result = documents["result"]
    assert result.message == "Word document generated: " + documents["ours"]
    assert result.files == [documents["ours"]]
    assert result.data == {"path": documents["ours"], "blocks": len(BLOCKS)}


def test_libreoffice_lays_it_out(documents):
    pages, _ = pdf_pages(documents["pdf"])
    assert pages == 2  # the page break
    first = " ".join(pdf_text(documents["pdf"], 1).split())
    for expected in ["年度报告 Annual report", "Opening paragraph", "Lists", "First point", "1. Step one",
                     "2. Step two", "1. Again one", "Region", "Sales", "North", "12", "South"]:
        assert expected in first, expected
    assert "After the break" in pdf_text(documents["pdf"], 2)


def test_python_docx_sees_styles_properties_and_runs(documents):
    d = docx.Document(documents["ours"])
    assert (d.core_properties.title, d.core_properties.author) == ("Quarterly", "Ann Lee")
    normal = d.styles["Normal"]
    assert (normal.font.name, normal.font.size) == ("Noto Sans CJK SC", Pt(11))
    assert normal.element.rPr.rFonts.get(qn("w:eastAsia")) == "Noto Sans CJK SC"
    for name, size in (("Heading 1", 22), ("Heading 2", 16), ("Heading 3", 13)):
        style = d.styles[name]
        assert (style.font.name, style.font.size, style.font.color.rgb) == (
            "Noto Sans CJK SC", Pt(size), RGBColor(0x1A, 0x36, 0x5D)), name
        assert style.element.rPr.rFonts.get(qn("w:eastAsia")) == "Noto Sans CJK SC"
    styles = [(p.style.name, p.text) for p in d.paragraphs]
    assert styles[:8] == [("Heading 1", "年度报告 Annual report"), ("Normal", "Opening paragraph with a\ttab."),
                          ("Heading 2", "Lists"), ("List Bullet", "First point"), ("List Bullet", "Second point"),
                          ("List Number", "Step one"), ("List Number", "Step two"), ("List Number", "Again one")]
    body = d.paragraphs[1].paragraph_format
    assert body.line_spacing == 1.5
    assert body.first_line_indent == pytest.approx(docx.shared.Cm(0.74), abs=1000)
    table = d.tables[0]
    assert table.style.name == "Light Grid Accent 1"
    assert table.alignment == docx.enum.table.WD_TABLE_ALIGNMENT.CENTER
    assert [[c.text for c in row.cells] for row in table.rows] == [["Region", "Sales"], ["North", "12"], ["South", ""]]
    assert all(run.bold for cell in table.rows[0].cells for run in cell.paragraphs[0].runs)
    picture = d.inline_shapes[0]
    assert (picture.width, picture.height) == (200 * 12700, 100 * 12700)  # 200 points, proportions kept


@pytest.mark.parametrize("which", ["ours", "lo"])
def test_reader_agrees_with_python_docx(documents, which):
    result = read(path=documents[which])
    assert result.success, result.error
    assert result.output == reference_text(documents[which])
    d = docx.Document(documents[which])
    assert result.data == {"path": documents[which], "paragraphs": len(d.paragraphs), "tables": len(d.tables)}
    assert result.message == "Word document read: " + os.path.basename(documents[which])


def test_reader_on_merged_cells_libreoffice_wrote(documents):
    output = read(path=documents["lo"]).output
    assert "[#] Annual report\n[##] Summary\nPlain paragraph." in output
    assert output.endswith("\n[Table 1]\nWide | Wide | Tall\n------------------\na | b | Tall\nx | y | z"
                           "\n\n[Table 2]\none row")


# ---- The content parameter

@pytest.mark.parametrize("content, error", [
    ("", "Expecting value: line 1 column 1 (char 0)"),
    ("plain prose", "Expecting value: line 1 column 1 (char 0)"),
    ("1. First item", "Extra data: line 1 column 2 (char 1)"),
    ("2024 annual report", "Extra data: line 1 column 6 (char 5)"),
    ("true story", "Extra data: line 1 column 6 (char 5)"),
    ("# Title", "Expecting value: line 1 column 1 (char 0)"),
])
def test_text_that_holds_no_block_list_is_refused(tmp_path, content, error):
    result = create(content=content, output_path=str(tmp_path / "x.docx"))
    assert result.error == "content JSON Parse failed: " + error
    assert not (tmp_path / "x.docx").exists()


@pytest.mark.parametrize("content, text", [
    (' \n[{"type": "h1", "text": "Hi"}] and some remarks', "[#] Hi"),
    ('{"type": "h1", "text": "Hi"}', "{'type': 'h1', 'text': 'Hi'}"),
    ('"a lone text"', "a lone text"),
    ('42', "42"),
    ('[{"type": "H1", "text": "x"}, {"type": null}, {"type": "divider"}, 3, {"text": "kept"}]', "kept"),
])
def test_what_counts_as_content(tmp_path, content, text):
    result = create(content=content, output_path=str(tmp_path / "x.docx"))
    assert result.success, result.error
    assert read(path=str(tmp_path / "x.docx")).output == text


# ---- Pictures, unsafe text, paths and failures

def test_picture_widths_and_failures(tmp_path):
    picture = solid_png(tmp_path / "p.png", 40, 20, (0, 0, 255))
    blocks = [{"type": "image", "path": picture, "width": w} for w in (2.7, 914400, 0)]
    blocks += [{"type": "image", "path": picture, "width": "wide"}, {"type": "image", "path": str(tmp_path)},
               {"type": "image", "path": str(tmp_path / "missing.png")}, {"type": "image", "path": "/proc/self/status"}]
    result = create(content=json.dumps(blocks), output_path=str(tmp_path / "p.docx"))
    assert result.success, result.error
    widths = [shape.width for shape in docx.Document(str(tmp_path / "p.docx")).inline_shapes]
    assert widths == [int(2.7 * 12700), 914400, int(5.5 * 914400)]  # points below one point of EMU
    assert read(path=str(tmp_path / "p.docx")).output == (
        "[ImageLoad failed: '>' not supported between instances of 'str' and 'int']\n"
        "[ImageLoad failed: unrecognized image format (PNG, JPEG, GIF or BMP expected)]")


def test_control_characters_are_dropped(tmp_path):
    content = json.dumps([{"type": "h1", "text": "a\x00b\x1bc"}, {"type": "bullet", "items": ["x\x0cy"]},
                          {"type": "table", "headers": ["h\x01"], "rows": [["\x02v"]]}])
    result = create(content=content, output_path=str(tmp_path / "c.docx"), title="t\x01", author="\x02a")
    assert result.success, result.error
    d = docx.Document(str(tmp_path / "c.docx"))
    assert [p.text for p in d.paragraphs] == ["abc", "xy"]
    assert (d.core_properties.title, d.core_properties.author) == ("t", "a")
    assert d.tables[0].cell(1, 0).text == "v"


def test_default_names_differ_within_one_second(data_dir):
    first = create(content="[]", _agent_path="team/bob")
    second = create(content="[]", _agent_path="team/bob")
    assert first.files != second.files
    assert all(re.fullmatch(r"doc_\d+(_\d+)?\.docx", os.path.basename(f)) for f in first.files + second.files)
    folder = os.path.dirname(first.files[0])
    assert sorted(os.listdir(folder)) == sorted(os.path.basename(f) for f in first.files + second.files)


def test_failed_generation_leaves_files_alone(tmp_path, data_dir):
    result = create(content='[{"type": "bullet", "items": 3}]', _agent_path="f")
    assert result.error == "DOCX Generation failed: 'int' object is not iterable"
    assert os.listdir(data_dir / "agents" / "f" / "userfiles") == []
    target = tmp_path / "keep.docx"
    target.write_bytes(b"earlier")
    assert not create(content='[{"type": "table", "headers": 1}]', output_path=str(target)).success
    assert target.read_bytes() == b"earlier"
    assert create(content="[]", output_path="~/out/r.docx").files == [str(tmp_path / "home" / "out" / "r.docx")]


# ---- The read skill's own failures and cut

def test_read_failures(tmp_path):
    assert read(path="~/missing.docx").error == "File does not exist: ~/missing.docx"
    assert read(path=str(tmp_path)).error.startswith("DOCX Read failed: ")
    text = tmp_path / "notes.docx"
    text.write_text("plain text")
    assert read(path=str(text)).error.startswith("DOCX Read failed: ")


def test_hostile_files_fail_at_once(tmp_path):
    fifo = tmp_path / "pipe.docx"
    os.mkfifo(fifo)  # nobody writes: opening it for reading would wait for ever
    assert read(path=str(fifo)).error == \
        "DOCX Read failed: cannot open the package: not a regular file: it is a FIFO"
    bomb = zip_bomb(tmp_path / "bomb.docx", "word/document.xml",
                    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")
    assert bomb.stat().st_size < 1 << 20
    assert read(path=str(bomb)).error == \
        "DOCX Read failed: part 'word/document.xml' is larger than a document part may be"


def test_read_cut(tmp_path):
    create(content='[{"text": "中文ab"}, {"type": "table", "headers": ["a", "b"]}]', output_path=str(tmp_path / "c.docx"))
    whole = "中文ab\n\n[Table 1]\na | b"
    assert read(path="c.docx").output == whole
    assert read(path="c.docx", max_chars=len(whole)).output == whole
    assert read(path="c.docx", max_chars=3).output == "中文a" + MARK.format(len(whole))
    assert read(path="c.docx", max_chars=0).output == MARK.format(len(whole))
    assert read(path="c.docx", max_chars=-len(whole) - 5).output == MARK.format(len(whole))
    empty = create(content="[]", output_path=str(tmp_path / "e.docx"))
    assert read(path=empty.files[0]).output == ""
    assert read(path=empty.files[0]).data["paragraphs"] == 0
