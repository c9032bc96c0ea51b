# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The TE variant command: one TE header field changed in a volume, the file still sound; refusals."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[2]
TOOL = ROOT / "Tools/Packaging/te_variant.py"
sys.path[:0] = [str(ROOT / "Tools/Packaging"), str(HERE)]

from pe_fixture import make_pe32  # noqa: E402
from pi_packaging import (PackagingError, Pe32Image, TeImage, build_peim_file, build_volume, guid_bytes,  # noqa: E402
                          image_base_of, parse_volume)

NAME = "3C1F7E5A-2B9D-4E61-9A47-D20E6B1583C4"


class TeVariantTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        file = build_peim_file(guid_bytes(NAME), TeImage.from_pe32(Pe32Image(make_pe32())), [])
        self.volume, _ = build_volume([file], 0x1000, 0x1000, 0xFFFE0000)
        (self.folder / "in.fv").write_bytes(self.volume)

    def run_tool(self, *options):
        """The tool on in.fv; `options` override the usual ones."""
        return subprocess.run([sys.executable, str(TOOL), "--fv", str(self.folder / "in.fv"), "--name", NAME,
                               "--out", str(self.folder / "out.fv"), *options], capture_output=True, text=True,
                              timeout=60)

    def test_the_changed_field_is_refused_and_nothing_else_is_wrong(self):
        for field, value, message in (("Signature", "0x5A57", "signature"), ("StrippedSize", "0x100", "StrippedSize")):
            with self.subTest(field):
                run = self.run_tool("--field", field, "--value", value)
                self.assertEqual((run.returncode, run.stdout),
                                 (0, f"te_variant: wrote {self.folder / 'out.fv'} ({len(self.volume)} bytes)\n"))
                volume = parse_volume((self.folder / "out.fv").read_bytes())  # checksums all right
                file = volume.file(guid_bytes(NAME))
                with self.assertRaisesRegex(PackagingError, message):
                    image_base_of(volume.data[file.offset:file.offset + file.size])

    def test_refusals_are_one_line_and_write_nothing(self):
        volume = str(self.folder / "in.fv")
        cases = [
            ("a file that is not there", ("--name", "0065D394-9951-4144-82A3-0AFC8579C251"), "no such file"),
            ("--out is --fv", ("--out", volume), "the output .*in.fv is the input .*in.fv"),
            ("a value past its field", ("--field", "StrippedSize", "--value", "0x10000"),
             "the value for StrippedSize 0x10000 does not fit its 16-bit field"),
            ("a negative value", ("--field", "ImageBase", "--value=-1"), "the value for ImageBase -0x1 does not fit"),
        ]
        for what, options, message in cases:
            with self.subTest(what):
                run = self.run_tool("--field", "Signature", "--value", "1", *options)
                self.assertEqual(run.returncode, 1)
                self.assertRegex(run.stderr, rf"^te_variant: [^\n]*{message}[^\n]*\n$")
                self.assertFalse((self.folder / "out.fv").exists())
                self.assertEqual((self.folder / "in.fv").read_bytes(), self.volume)


if __name__ == "__main__":
    unittest.main()
