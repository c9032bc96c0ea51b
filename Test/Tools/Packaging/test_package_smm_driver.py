# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The SMM driver packager's command line: its file, the version it gives, and every refusal (each rule of what the
SMM core loads among them) as one line with nothing written."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[2]
PACKAGER = ROOT / "Tools/Packaging/package_smm_driver.py"
sys.path[:0] = [str(ROOT / "Tools/Packaging"), str(HERE)]

from pe_fixture import make_pe32, reloc_directory  # noqa: E402
from pi_packaging import Pe32Image, build_smm_driver_file, guid_bytes, parse_file, parse_sections  # noqa: E402
from tarnvale_version import VERSION  # noqa: E402

NAME = "5E2C9A41-7B3D-4F60-8C1A-2D9E4B7F0A63"
SMM_BASE_PROTOCOL = "F4CCBFB7-F6E0-47FD-9DD4-10A8F150C191"
PAGE = 0x1000
LOADED = "the PE32 image cannot be loaded into SMRAM: "


def page_image(**knobs):
    return make_pe32(align=PAGE, **knobs)


class SmmPackagerTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)

    def run_packager(self, image_bytes, *extra, name=NAME, version=("--file-version", "1.0.0")):
        image = self.folder / "driver.efi"
        image.write_bytes(image_bytes)
        command = [sys.executable, str(PACKAGER), "--image", str(image), "--name", name,
                   "--depends-on", SMM_BASE_PROTOCOL, "--ui", "TarnvaleSmm", *version,
                   "--ffs", str(self.folder / "out.ffs"), *extra]
        return subprocess.run(command, capture_output=True, text=True, timeout=60)

    def test_the_file_is_the_library_s(self):
        run = self.run_packager(page_image(), "--build-number", "7")
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        out = self.folder / "out.ffs"
        self.assertEqual(run.stdout, f"package_smm_driver: wrote {out} ({out.stat().st_size} bytes)\n")
        expected = build_smm_driver_file(guid_bytes(NAME), Pe32Image(page_image()), [guid_bytes(SMM_BASE_PROTOCOL)],
                                         ui="TarnvaleSmm", version="1.0.0", build_number=7)
        self.assertEqual(out.read_bytes(), expected)

    def test_a_build_number_alone_goes_with_the_project_s_version(self):
        run = self.run_packager(page_image(), "--build-number", "7", version=())
        self.assertEqual(run.returncode, 0, run.stderr)
        sections = parse_sections(parse_file((self.folder / "out.ffs").read_bytes()).data)
        self.assertEqual(sections[-1].body, b"\x07\0" + f"{VERSION}\0".encode("utf-16-le"))

    def test_refusals_are_one_line_and_write_nothing(self):
        cases = [
            ("an application's subsystem", page_image(subsystem=10), LOADED + "the subsystem is 0xA, not a driver's"),
            ("a native subsystem", page_image(subsystem=1), LOADED + "the subsystem is 0x1, not a driver's"),
            ("32-byte sections", make_pe32(), LOADED + "the section alignment is 0x20, less than a page \\(0x1000\\)"),
            ("section alignment 0x3000", page_image(section_alignment=0x3000),
             LOADED + "the section alignment is 0x3000, not a power of two"),
            ("section alignment 0", page_image(section_alignment=0), LOADED + "the section alignment is 0x0, not a"),
            ("a section off its page", page_image(text_header_rva=0x1800),
             LOADED + "section 1 starts at 0x1800, off the section alignment 0x1000"),
            ("a writable .text", page_image(text_characteristics=0xE0000020),
             LOADED + "section 1 is both writable and executable \\(characteristics 0xE0000020\\)"),
            ("writable code without the execute bit", page_image(text_characteristics=0xC0000020),
             LOADED + "section 1 is both writable and executable"),
            ("overlapping sections", page_image(text_virtual_size=0x1800),
             LOADED + "section 2 \\(RVAs 0x2000 to 0x2010\\) overlaps another section in memory"),
            ("an entry point past the image", page_image(entry_point=0x5000),
             LOADED + "the entry point 0x5000 lies in none of the image's sections"),
            ("an entry point in the headers", page_image(entry_point=0x100), LOADED + "the entry point 0x100 lies"),
            ("a size of image short of the sections", page_image(size_of_image=0x2000),
             LOADED + "the image size is 0x2000, less than the 0x2010 its sections reach"),
            ("a relocation outside the image", page_image(reloc_entries=reloc_directory((0x2FFE,))),
             LOADED + "a relocated word at RVA 0x2FFE lies outside the image's 0x3000 bytes"),
            ("a section stored past the file", page_image(text_raw_size=0x3000),
             LOADED + "section 1 \\(offsets 0x1000 to 0x4000\\) lies outside the image's stored bytes"),
            ("not a PE at all", b"just text\n" * 50, "not a PE image"),
            ("no relocations", page_image(relocations=False), "has no base relocations"),
            ("bad name", page_image(), "not a GUID", ("--name", "not-a-guid")),
            ("--ffs is the image", page_image(), "the output .*driver.efi is the input",
             ("--ffs", str(self.folder / "driver.efi"))),
            ("--ffs a symbolic link to the image", page_image(), "the output .*link.ffs is the input .*driver.efi",
             ("--ffs", str(self.folder / "link.ffs"))),
        ]
        (self.folder / "link.ffs").symlink_to(self.folder / "driver.efi")
        for what, image, message, *extra in cases:
            with self.subTest(what):
                (self.folder / "out.ffs").write_bytes(b"before")
                run = self.run_packager(image, *(extra[0] if extra else ()))
                self.assertEqual((run.returncode, run.stdout), (1, ""))
                self.assertRegex(run.stderr, rf"^package_smm_driver: [^\n]*{message}[^\n]*\n$")
                self.assertEqual((self.folder / "out.ffs").read_bytes(), b"before")
                self.assertEqual((self.folder / "driver.efi").read_bytes(), image)
                self.assertEqual(sorted(p.name for p in self.folder.iterdir()), ["driver.efi", "link.ffs", "out.ffs"])


if __name__ == "__main__":
    unittest.main()
