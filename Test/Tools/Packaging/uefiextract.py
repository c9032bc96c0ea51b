# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Runs Debian's UEFIExtract (uefitool-cli) on an image and reads its dump: a tree of items (volumes,
files, sections), each with the fields its info.txt lists ('Header checksum': '46h, valid', ...). A field
named twice (a file's 'Type: File', then 'Type: 06h') keeps both values, in order."""
import pathlib
import re
import shutil
import subprocess
import tempfile

UEFIEXTRACT = shutil.which("UEFIExtract") or "/usr/bin/UEFIExtract"


class Item:
    def __init__(self, path):
        self.path = path
        self.info = _fields(path / "info.txt")
        entries = [(int(p.name.split(" ", 1)[0]), p) for p in path.iterdir() if p.is_dir() and re.match(r"\d+ ", p.name)]
        self.children = [Item(p) for _, p in sorted(entries)]

    def __getitem__(self, key):
        return self.info[key][0]

    def get(self, key, default=None):
        return self.info[key][0] if key in self.info else default

    @property
    def kind(self):
        return self["Type"]  # Volume, File, Section, Free space...

    @property
    def type_code(self):
        """The PI type of a file or section ('Type: 06h', after 'Type: File')."""
        return int(self.info["Type"][1].rstrip("h"), 16)

    @property
    def body(self):
        return (self.path / "body.bin").read_bytes()

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()

    def number(self, key):
        """A field such as 'Offset: 68h' or 'Full size: 82Ah (2090)' as a number."""
        return int(self[key].split()[0].rstrip("h"), 16)


def _fields(path):
    fields, key = {}, None
    for line in path.read_text(errors="replace").splitlines():
        match = re.match(r"^([A-Za-z][A-Za-z0-9 ]*): ?(.*)$", line)
        if match:
            key, value = match.groups()
            fields.setdefault(key, []).append(value)
        elif key is not None:  # a value on lines of its own, as the parsed dependency expression
            fields[key][-1] = (fields[key][-1] + "\n" + line).strip()
    return fields


def extract(data):
    """(root Item of the dump, UEFIExtract's messages) for the image bytes `data`, in a scratch folder."""
    folder = tempfile.mkdtemp(prefix="uefiextract.")
    image = pathlib.Path(folder) / "image.bin"
    image.write_bytes(data)
    run = subprocess.run([UEFIEXTRACT, str(image), "all"], capture_output=True, text=True, timeout=60, cwd=folder)
    dump = pathlib.Path(folder) / "image.bin.dump"
    if not dump.is_dir():
        raise RuntimeError(f"UEFIExtract made no dump: {run.stdout}{run.stderr}")
    return Item(dump), run.stdout + run.stderr, folder


def remove(folder):
    shutil.rmtree(folder, ignore_errors=True)


def valid(value):
    """True for a checksum field that UEFIExtract reports as valid ('46h, valid')."""
    return value.split(", ")[1:2] == ["valid"]

