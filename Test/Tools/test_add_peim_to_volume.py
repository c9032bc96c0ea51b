# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Tools/add_peim_to_volume.py on small fixtures: the image rebased to where it lands in someone else's volume
(as the fixture's own image made for that address, and as pefile reads it), and every refusal as one line with
nothing written and no input touched."""
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import pefile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
TOOL = ROOT / "Tools/add_peim_to_volume.py"
sys.path[:0] = [str(ROOT / "Tools/Packaging"), str(HERE / "Packaging")]

from pe_fixture import make_pe32  # noqa: E402
from pi_packaging import (EFI_FV_FILETYPE_PEIM, Pe32Image, TeImage, build_file, build_peim_file,  # noqa: E402
                          guid_bytes, insert_file, parse_sections, parse_volume)
from pi_packaging.ffs_file import EFI_FV_FILETYPE_FFS_PAD, EFI_FV_FILETYPE_RAW  # noqa: E402
from pi_packaging.sections import EFI_SECTION_PE32, EFI_SECTION_TE  # noqa: E402
from pi_packaging.volume import empty_volume  # noqa: E402

PEIM_NAME = guid_bytes("0E6A41D3-2C5B-4F87-9B10-D4E3F2A1C605")
OTHER_NAME = guid_bytes("71C3B5E2-8A4D-4E19-A6F0-2B9D8C7E5F31")
DEPENDS_ON = guid_bytes("7408D748-FC8C-4EE6-9288-C4BEC092A410")
RAW_DATA = b"\x5a" * 301  # an odd size: the PEIM's data then needs a pad file before it
VOLUME_SIZE, BLOCK_SIZE, VOLUME_ALIGNMENT = 0x4000, 0x1000, 0x1000
FORMS = {"pe32": (EFI_SECTION_PE32, lambda base: make_pe32(base=base)),
         "te": (EFI_SECTION_TE, lambda base: TeImage.from_pe32(Pe32Image(make_pe32(base=base))).data)}


def peim_file(form, name=PEIM_NAME):
    image = Pe32Image(make_pe32()) if form == "pe32" else TeImage.from_pe32(Pe32Image(make_pe32()))
    return build_peim_file(name, image, [DEPENDS_ON], ui="Fixture", version="1.0")


def someone_elses_volume(size=VOLUME_SIZE, raw=RAW_DATA):
    """A volume that already holds a file, as an integrator's would."""
    volume, _ = insert_file(empty_volume(size, BLOCK_SIZE, VOLUME_ALIGNMENT),
                            build_file(OTHER_NAME, EFI_FV_FILETYPE_RAW, raw), None, rebase=False)
    return volume


def digest(path):
    return hashlib.sha256(path.read_bytes()).hexdigest() if path.is_file() else None


class AddPeimToVolumeTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)

    def tool(self, *arguments, env=None):
        """The command run from the fixture folder, paths relative to it: it must not need the project's root."""
        return subprocess.run([sys.executable, str(TOOL), *arguments], cwd=self.folder, capture_output=True,
                              text=True, timeout=60, env=env)

    def write(self, name, data):
        (self.folder / name).write_bytes(data)
        return name

    def test_image_rebased_to_where_it_lands(self):
        for form, base in (("pe32", 0x820000), ("te", 0xFFFC0000), ("te", 0x820000)):
            with self.subTest(form=form, base=f"0x{base:X}"):
                volume = self.write("my.fv", someone_elses_volume())
                ffs = self.write("peim.ffs", peim_file(form))
                run = self.tool("--volume", volume, "--ffs", ffs, "--base", f"0x{base:X}", "--out", "out.fv")
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                out = parse_volume((self.folder / "out.fv").read_bytes())
                before = parse_volume(someone_elses_volume())
                self.assertEqual(out.data[:before.free_offset], before.data[:before.free_offset], "the old files moved")
                pad, peim = out.files[len(before.files):]
                self.assertEqual((pad.type, pad.offset, peim.type), (EFI_FV_FILETYPE_FFS_PAD, before.free_offset,
                                                                     EFI_FV_FILETYPE_PEIM))
                section_type, made_for = FORMS[form]
                (image,) = [s for s in parse_sections(peim.data) if s.type == section_type]
                runs_at = base + peim.offset + peim.header_size + image.body_offset
                if form == "pe32":
                    self.assertEqual(pefile.PE(data=image.body).OPTIONAL_HEADER.ImageBase, runs_at)
                    self.assertEqual(image.body, made_for(runs_at))
                else:  # a TE image's RVA 0 lies StrippedSize - 40 bytes before its header
                    self.assertEqual(image.body, made_for(runs_at - TeImage(image.body).first_rva))
                self.assertEqual(len(run.stdout.splitlines()), 1)
                self.assertRegex(run.stdout, rf"^add_peim_to_volume: wrote out\.fv: file .* \(Fixture\) at volume "
                                             rf"offset 0x{peim.offset:X} after a pad file; its {form.upper()} image "
                                             rf"runs in place at 0x{runs_at:08X}, .* runs at 0x{base:08X}\n$")

    def test_refusals(self):
        raw_file = build_file(OTHER_NAME, EFI_FV_FILETYPE_RAW, b"not a PEIM")
        held, _ = insert_file(someone_elses_volume(), peim_file("te"), 0x820000)
        os.mkdir(self.folder / "folder")
        # (what, files to write, the command line's options over the usual ones, what the one line must say)
        cases = [
            ("a volume that is a folder", {}, {"--volume": "folder"}, r"the volume folder is a folder"),
            ("a missing firmware file", {}, {"--ffs": "none.ffs"}, r"the firmware file none\.ffs is missing"),
            ("an input that is a device", {}, {"--ffs": "/dev/zero"}, r"/dev/zero is not a regular file"),
            ("an output that is a folder", {}, {"--out": "folder"}, r"the output folder is a folder"),
            ("an output over the volume", {}, {"--out": "my.fv"}, r"the output my\.fv is the input my\.fv"),
            ("an output linked to the file", {"link": None}, {"--out": "link.fv"}, r"is the input peim\.ffs"),
            ("not a volume", {"my.fv": b"\xff" * 0x1000}, {}, r"no firmware volume signature"),
            ("not a PEIM", {"peim.ffs": raw_file}, {}, r"is of type 0x01, not a PEIM \(0x06\)"),
            ("a name the volume holds", {"my.fv": held}, {}, r"the volume already holds a file 0E6A41D3-"),
            ("a file that does not fit", {"my.fv": someone_elses_volume(0x1000, b"\x5a" * 0xE00)}, {},
             r"does not fit in the volume"),
            ("a base off the volume's alignment", {}, {"--base": "0x820010"}, r"off the volume's 0x1000-byte"),
            ("a volume past 4 GiB", {}, {"--base": "0xFFFFF000"}, r"4 GiB"),
        ]
        for what, files, options, wording in cases:
            with self.subTest(what):
                self.write("my.fv", someone_elses_volume())
                self.write("peim.ffs", peim_file("te"))
                self.write("out.fv", b"kept")
                for name, data in files.items():
                    if data is None:
                        os.link(self.folder / "peim.ffs", self.folder / f"{name}.fv")
                    else:
                        self.write(name, data)
                arguments = {"--volume": "my.fv", "--ffs": "peim.ffs", "--base": "0x820000", "--out": "out.fv",
                             **options}
                inputs = {name: digest(self.folder / name) for name in ("my.fv", "peim.ffs", "out.fv")}
                run = self.tool(*[item for pair in arguments.items() for item in pair])
                self.assertEqual((run.returncode, run.stdout), (1, ""))
                self.assertRegex(run.stderr, rf"^add_peim_to_volume: [^\n]*{wording}[^\n]*\n$")
                self.assertEqual({name: digest(self.folder / name) for name in inputs}, inputs, "a file changed")
                self.assertEqual(sorted(p.name for p in self.folder.iterdir() if p.name.startswith(".")), [],
                                 "a staged output was left behind")
                for name in files:
                    if files[name] is None:
                        os.remove(self.folder / f"{name}.fv")

    def test_command_line(self):
        version = (ROOT / "VERSION").read_text().strip()
        fake = self.folder / "no-pefile"
        fake.mkdir()
        (fake / "pefile.py").write_text("raise ImportError(\"No module named 'pefile'\")\n")
        without_pefile = {**os.environ, "PYTHONPATH": str(fake)}
        # (the options, the environment, the exit status, the one line it must print, on stdout or stderr)
        cases = [
            (["--version"], None, 0, rf"^add_peim_to_volume {re.escape(version)}\n$", "stdout"),
            (["--volume", "my.fv", "--ffs", "p.ffs", "--out", "o.fv"], None, 2,
             r"^add_peim_to_volume: the following arguments are required: --base\n$", "stderr"),
            (["--volume", "my.fv", "--ffs", "p.ffs", "--out", "o.fv", "--base", "high"], None, 2,
             r"^add_peim_to_volume: argument --base: 'high' is not a number\n$", "stderr"),
            (["--version"], without_pefile, 1, r"^add_peim_to_volume: needs Debian's python3-pefile for .*\n$",
             "stderr"),
        ]
        for options, env, status, line, stream in cases:
            with self.subTest(options=options, pefile=env is None):
                run = self.tool(*options, env=env)
                self.assertEqual(run.returncode, status)
                self.assertRegex(getattr(run, stream), line)
        self.assertEqual(os.listdir(self.folder), ["no-pefile"])


if __name__ == "__main__":
    unittest.main()
