"""A Word document of 200 paragraphs and 20 tables, written by aiskills.inkfold's
"docx-create" skill (the whole call: JSON decoding, the document, the file) and by
python-docx doing the same work the way the skill's original did (styles, headings,
indented body paragraphs at 1.5 lines, tables in "Light Grid Accent 1" with bold
headers, save), in one run. Target: the skill at least 10 times faster.

    PYTHONPATH=build/python:host /usr/bin/python3 bench/bench_inkfold.py
"""

import asyncio
import json
import os
import statistics
import tempfile
import time

import docx
from docx.enum.table import WD_TABLE_ALIGNMENT
from docx.shared import Cm, Pt, RGBColor

from aiskills.inkfold import DOCXCreateSkill
from _bench import sized

ROUNDS = sized(7, 1)
SECTIONS = 20  # each: a heading, nine body paragraphs and one table of 10 rows x 5 columns


def blocks():
    out = []
    for s in range(SECTIONS):
        out.append({"type": "h2", "text": f"Section {s + 1}: results of the quarter"})
        for p in range(9):
            out.append({"type": "body", "text": f"Paragraph {p + 1} of section {s + 1}. " + "Revenue grew while "
                        "costs held steady across every region we serve, and the outlook stays positive. " * 3})
        out.append({"type": "table", "headers": ["Region", "Q1", "Q2", "Q3", "Q4"],
                    "rows": [[f"Region {r}", r * 10, r * 11, r * 12, r * 13] for r in range(10)]})
    return out


def with_python_docx(content, path, font="SimHei"):
    document = docx.Document()
    document.core_properties.title = "Benchmark"
    document.core_properties.author = "Bench"
    normal = document.styles["Normal"]
    normal.font.name = font
    normal.font.size = Pt(11)
    for name, size in (("Heading 1", 22), ("Heading 2", 16), ("Heading 3", 13)):
        style = document.styles[name]
        style.font.name = font
        style.font.size = Pt(size)
        style.font.color.rgb = RGBColor(26, 54, 93)
    for block in json.loads(content):
        kind = block.get("type", "body")
        if kind in ("h1", "h2", "h3"):
            document.add_heading(block.get("text", ""), level=int(kind[1]))
        elif kind == "body":
            paragraph = document.add_paragraph(block.get("text", ""))
            paragraph.paragraph_format.first_line_indent = Cm(0.74)
            paragraph.paragraph_format.line_spacing = 1.5
        elif kind == "table":
            headers, rows = block["headers"], block.get("rows", [])
            table = document.add_table(rows=len(rows) + 1, cols=len(headers))
            table.style = "Light Grid Accent 1"
            table.alignment = WD_TABLE_ALIGNMENT.CENTER
            for j, header in enumerate(headers):
                cell = table.rows[0].cells[j]
                cell.text = str(header)
                for run in cell.paragraphs[0].runs:
                    run.bold = True
            for r, row in enumerate(rows):
                for c, value in enumerate(row):
                    if c < len(table.columns):
                        table.rows[r + 1].cells[c].text = str(value)
    document.save(path)


def timed(fn, rounds=ROUNDS):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times)


def main():
    content = json.dumps(blocks(), ensure_ascii=False)
    paragraphs = sum(1 for b in blocks() if b["type"] != "table")
    tables = sum(1 for b in blocks() if b["type"] == "table")
    skill = DOCXCreateSkill()
    with tempfile.TemporaryDirectory() as folder:
        ours_path = os.path.join(folder, "inkfold.docx")
        theirs_path = os.path.join(folder, "python_docx.docx")

        def ours():
            result = asyncio.run(skill.execute(content=content, output_path=ours_path, title="Benchmark",
                                               author="Bench"))
            assert result.success, result.error

        ours_best, ours_median = timed(ours)
        theirs_best, theirs_median = timed(lambda: with_python_docx(content, theirs_path))
        check = docx.Document(ours_path)
        assert len(check.paragraphs) == paragraphs and len(check.tables) == tables
        print(f"document: {paragraphs} paragraphs, {tables} tables; {ROUNDS} rounds each")
        print(f"inkfold docx-create: best {ours_best * 1000:.2f} ms, median {ours_median * 1000:.2f} ms, "
              f"{os.path.getsize(ours_path)} bytes")
        print(f"python-docx:         best {theirs_best * 1000:.2f} ms, median {theirs_median * 1000:.2f} ms, "
              f"{os.path.getsize(theirs_path)} bytes")
        print(f"speed-up (median): {theirs_median / ours_median:.1f}x (target >= 10x)")


if __name__ == "__main__":
    main()
