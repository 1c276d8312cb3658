"""LibreOffice and poppler as independent readers of the documents the skills write.

LibreOffice is slow to start, so each test file converts all its documents in one run,
with a profile folder of its own so that parallel runs do not collide.
"""

import os
import shutil
import struct
import subprocess
import zlib

import pytest
from host_calls import run


@pytest.fixture
def scratch_host(tmp_path, monkeypatch):
    """The host's data folder, the home folder and the working folder, all in scratch."""
    monkeypatch.setenv("CORVANE_DATA_DIR", str(tmp_path / "data"))
    monkeypatch.setenv("HOME", str(tmp_path / "home"))
    monkeypatch.chdir(tmp_path)
    return tmp_path / "data"


def need(program):
    if shutil.which(program) is None:
        pytest.skip(f"{program} is not installed")


def soffice_convert(sources, target, outdir, profile):
    """Converts every source file into `target` ("pdf", "docx", "pptx") in one run."""
    need("soffice")
    os.makedirs(outdir, exist_ok=True)
    done = subprocess.run(
        ["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--norestore",
         "--convert-to", target, "--outdir", str(outdir), *map(str, sources)],
        capture_output=True, text=True, timeout=240)
    assert done.returncode == 0, done.stderr
    out = {}
    for source in sources:
        stem = os.path.splitext(os.path.basename(str(source)))[0]
        converted = os.path.join(str(outdir), f"{stem}.{target.split(':')[0]}")
        assert os.path.exists(converted), (source, done.stdout, done.stderr)
        out[str(source)] = converted
    return out


def pdf_text(pdf, page=None):
    need("pdftotext")
    pages = ["-f", str(page), "-l", str(page)] if page else []
    return subprocess.run(["pdftotext", "-layout", *pages, pdf, "-"], capture_output=True, text=True,
                          check=True, timeout=60).stdout


def pdf_pages(pdf):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True, timeout=60).stdout
    fields = dict(line.split(":", 1) for line in info.splitlines() if ":" in line)
    width, _, height = fields["Page size"].split()[:3]
    return int(fields["Pages"]), (float(width), float(height))


class Picture:
    """One rendered page as RGB pixels."""

    def __init__(self, data, width, height):
        self.data, self.width, self.height = data, width, height

    def pixel(self, fx, fy):
        """The pixel at a fraction of the width and height."""
        x = min(int(fx * self.width), self.width - 1)
        y = min(int(fy * self.height), self.height - 1)
        at = 3 * (y * self.width + x)
        return tuple(self.data[at:at + 3])

    def region(self, fx0, fy0, fx1, fy1):
        pixels = []
        for y in range(int(fy0 * self.height), int(fy1 * self.height)):
            for x in range(int(fx0 * self.width), int(fx1 * self.width)):
                at = 3 * (y * self.width + x)
                pixels.append(tuple(self.data[at:at + 3]))
        return pixels


def render_page(pdf, page, outdir, dpi=40):
    need("pdftoppm")
    prefix = os.path.join(str(outdir), f"page{page}")
    subprocess.run(["pdftoppm", "-r", str(dpi), "-f", str(page), "-l", str(page), "-singlefile", pdf, prefix],
                   check=True, timeout=60)
    with open(prefix + ".ppm", "rb") as f:
        raw = f.read()
    # P6 header: magic, width, height, maximum value, each followed by white space.
    fields, at = [], 0
    while len(fields) < 4:
        while raw[at:at + 1].isspace():
            at += 1
        start = at
        while not raw[at:at + 1].isspace():
            at += 1
        fields.append(raw[start:at])
    assert fields[0] == b"P6"
    return Picture(raw[at + 1:], int(fields[1]), int(fields[2]))


def solid_png(path, width, height, rgb):
    """A PNG of one colour, written from scratch (no imaging package needed)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\x00" + bytes(rgb) * width
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)
    return str(path)


def luminance(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = rgb
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def zip_bomb(path, main_part, content_type, megabytes=100):
    """An Office package whose main part inflates to `megabytes` of blanks (about a
    thousandth of that on disk), with its relationships in place."""
    import zipfile

    rels = ('<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
            'relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/'
            f'2006/relationships/officeDocument" Target="{main_part}"/></Relationships>')
    types = ('<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             f'<Override PartName="/{main_part}" ContentType="{content_type}"/></Types>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", rels)
        with z.open(main_part, "w", force_zip64=megabytes >= 4096) as part:
            chunk = b" " * (1 << 20)
            for _ in range(megabytes):
                part.write(chunk)
    return path


def bomb_pdf(path, megabytes=300, layers=1):
    """A one-page PDF whose content stream is `megabytes` of blanks, deflated `layers`
    times over (a few hundred kilobytes on disk for 300 MB)."""
    deflate = zlib.compressobj(9)
    chunk = b" " * (1 << 20)
    data = b"".join(deflate.compress(chunk) for _ in range(megabytes)) + deflate.flush()
    for _ in range(layers - 1):
        data = zlib.compress(data, 9)
    filters = " ".join(["/FlateDecode"] * layers)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        b"<< /Length %d /Filter [%s] >>\nstream\n" % (len(data), filters.encode()) + data + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    path.write_bytes(bytes(out))
    return path
