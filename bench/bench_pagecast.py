"""aiskills.pagecast against the Python packages it stands in for, in one run:

- "pdf-create" from Markdown of about 100 A4 pages (headings, body text with Chinese,
  tables, lists), the whole skill call, against ReportLab building the same blocks with
  the same styles, its Chinese font registered as the reference registers it at every
  call (the Markdown already converted for it). Target: at least 2x faster.
- "pdf-read" of a 200-page PDF written by ReportLab, the whole skill call, against
  pypdf extracting every page and joining them the same way. Target: at least 3x faster.

Each side runs once to warm up (imports, font caches), then three times; the figures are
the medians.

    PYTHONPATH=build/python:host /usr/bin/python3 bench/bench_pagecast.py
"""

import asyncio
import random
import statistics
import tempfile
import time
from pathlib import Path
from xml.sax.saxutils import escape

from pypdf import PdfReader
from reportlab.lib.colors import HexColor
from reportlab.lib.enums import TA_CENTER, TA_JUSTIFY, TA_LEFT
from reportlab.lib.pagesizes import A4
from reportlab.lib.styles import ParagraphStyle, getSampleStyleSheet
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas
from reportlab.platypus import HRFlowable, Paragraph, SimpleDocTemplate, Table, TableStyle

import aiskills.pagecast as pagecast
from _bench import sized

WQY = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"
ROUNDS = sized(3, 1)


def markdown(sections):
    rng = random.Random(7)
    words = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
             "incididunt ut labore et dolore magna aliqua 数据 分析 报告 结果 季度 增长").split()
    out = []
    for s in range(1, sections + 1):
        out.append(f"# Section {s} 第{s}章")
        for _ in range(6):
            out += [" ".join(rng.choice(words) for _ in range(90)), ""]
        out += [f"## Figures {s}", "| Name | Value | Note |", "|---|---|---|"]
        out += [f"| item {r} | {r * 7} | {' '.join(rng.choice(words) for _ in range(5))} |" for r in range(8)]
        out += ["", "- a point", "- another point 要点", "1. first step", "2. second step", ""]
    return "\n".join(out)


def reportlab_document(blocks, path):
    """The reference's build of the same blocks, with its styles and its font."""
    pdfmetrics.registerFont(TTFont("WQYZenHei", WQY, subfontIndex=0))
    font = "WQYZenHei"
    p = pagecast.PALETTES["report"]
    sheet = getSampleStyleSheet()

    def style(name, **kw):
        s = ParagraphStyle(name, fontName=font, **kw)
        sheet.add(s)
        return s
    h1 = style("zh_h1", fontSize=22, leading=28, textColor=HexColor(p["primary"]), spaceBefore=20, spaceAfter=12)
    h2 = style("zh_h2", fontSize=16, leading=22, textColor=HexColor(p["primary"]), spaceBefore=16, spaceAfter=8)
    h3 = style("zh_h3", fontSize=13, leading=18, textColor=HexColor(p["secondary"]), spaceBefore=12, spaceAfter=6)
    body = style("zh_body", fontSize=10.5, leading=17, textColor=HexColor(p["text"]), spaceAfter=6,
                 alignment=TA_JUSTIFY, firstLineIndent=21)
    item = style("zh_bullet", fontSize=10.5, leading=17, textColor=HexColor(p["text"]), spaceAfter=3,
                 leftIndent=20, bulletIndent=8)
    header = style("zh_table_header", fontSize=10, textColor=HexColor("#ffffff"), alignment=TA_CENTER)
    cell = style("zh_table_cell", fontSize=9.5, textColor=HexColor(p["text"]), alignment=TA_LEFT)
    width = A4[0]
    story = []
    for b in blocks:
        kind = b.get("type", "body")
        if kind in ("h1", "h2", "h3"):
            story.append(Paragraph(escape(str(b.get("text", ""))), {"h1": h1, "h2": h2, "h3": h3}[kind]))
        elif kind == "body":
            story.append(Paragraph(escape(str(b.get("text", ""))), body))
        elif kind in ("bullet", "numbered"):
            for n, entry in enumerate(b.get("items", []), 1):
                mark = "\u2022  " if kind == "bullet" else f"{n}.  "
                story.append(Paragraph(escape(mark + str(entry)), item))
        elif kind == "table" and b.get("headers"):
            heads = b["headers"]
            data = [[Paragraph(escape(str(h)), header) for h in heads]]
            data += [[Paragraph(escape(str(c)), cell) for c in row] for row in b.get("rows", [])]
            table = Table(data, colWidths=[(width - 80) / len(heads)] * len(heads))
            table.setStyle(TableStyle([
                ("BACKGROUND", (0, 0), (-1, 0), HexColor(p["primary"])),
                ("TOPPADDING", (0, 0), (-1, 0), 8), ("BOTTOMPADDING", (0, 0), (-1, 0), 8),
                ("TOPPADDING", (0, 1), (-1, -1), 6), ("BOTTOMPADDING", (0, 1), (-1, -1), 6),
                ("GRID", (0, 0), (-1, -1), 0.5, HexColor("#cbd5e0")),
                ("ROWBACKGROUNDS", (0, 1), (-1, -1), [HexColor("#ffffff"), HexColor("#f7fafc")])]))
            story.append(table)
        elif kind == "divider":
            story.append(HRFlowable(width="100%", thickness=0.5, color=HexColor("#cbd5e0"),
                                    spaceBefore=8, spaceAfter=8))
    doc = SimpleDocTemplate(str(path), pagesize=A4, leftMargin=30, rightMargin=30, topMargin=30,
                            bottomMargin=30)
    doc.build(story)


def pypdf_read(path):
    reader = PdfReader(str(path))
    pieces = [f"--- No. {i + 1} page ---\n" + (page.extract_text() or "")
              for i, page in enumerate(reader.pages)]
    return "\n\n".join(pieces)


def reportlab_pages(path, pages):
    c = canvas.Canvas(str(path), pagesize=A4)
    rng = random.Random(3)
    for n in range(pages):
        y = 800
        for line in range(45):
            c.drawString(40, y, f"page {n + 1} line {line} " + " ".join(
                rng.choice(["alpha", "beta", "gamma", "delta", "epsilon"]) for _ in range(10)))
            y -= 16
        c.showPage()
    c.save()


def timed(fn):
    fn()  # warm-up
    times = []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def pages_of(path):
    return len(PdfReader(str(path)).pages)


def main():
    folder = Path(tempfile.mkdtemp(prefix="bench_pagecast."))
    text = markdown(78)
    blocks = pagecast._markdown_to_blocks(text)
    ours_pdf, theirs_pdf = folder / "pagecast.pdf", folder / "reportlab.pdf"

    def ours_create():
        r = asyncio.run(pagecast.PDFCreateSkill().execute(content=text, output_path=str(ours_pdf), cover=False))
        assert r.success, r.error

    ours = timed(ours_create)
    theirs = timed(lambda: reportlab_document(blocks, theirs_pdf))
    print(f"create: pagecast {pages_of(ours_pdf)} pages in {ours:.3f} s, "
          f"ReportLab {pages_of(theirs_pdf)} pages in {theirs:.3f} s: "
          f"{theirs / ours:.1f}x faster (target >= 2x)")

    book = folder / "book.pdf"
    reportlab_pages(book, 200)

    def ours_read():
        r = asyncio.run(pagecast.PDFReadSkill().execute(path=str(book), max_chars=10 ** 9))
        assert r.success and r.data["total_pages"] == 200, r.error

    ours = timed(ours_read)
    theirs = timed(lambda: pypdf_read(book))
    print(f"read: 200 pages, pagecast {ours:.3f} s, pypdf {theirs:.3f} s: "
          f"{theirs / ours:.1f}x faster (target >= 3x)")


if __name__ == "__main__":
    main()
