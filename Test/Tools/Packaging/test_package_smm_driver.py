"""The SMM driver packager's command line: its file, and every refusal as one line with nothing written."""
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

from pe_fixture import make_pe32  # noqa: E402
from pi_packaging import Pe32Image, build_smm_driver_file, guid_bytes  # noqa: E402

NAME = "5E2C9A41-7B3D-4F60-8C1A-2D9E4B7F0A63"
SMM_BASE_PROTOCOL = "F4CCBFB7-F6E0-47FD-9DD4-10A8F150C191"
PAGE = 0x1000


class SmmPackagerTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)

    def run_packager(self, image_bytes, *extra, name=NAME):
        image = self.folder / "driver.efi"
        image.write_bytes(image_bytes)
        command = [sys.executable, str(PACKAGER), "--image", str(image), "--name", name,
                   "--depends-on", SMM_BASE_PROTOCOL, "--ui", "TarnvaleSmm", "--version", "1.0.0",
                   "--ffs", str(self.folder / "out.ffs"), *extra]
        return subprocess.run(command, capture_output=True, text=True, timeout=60)

    def test_the_file_is_the_library_s(self):
        run = self.run_packager(make_pe32(align=PAGE), "--build-number", "7")
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))
        expected = build_smm_driver_file(guid_bytes(NAME), Pe32Image(make_pe32(align=PAGE)),
                                         [guid_bytes(SMM_BASE_PROTOCOL)], ui="TarnvaleSmm", version="1.0.0",
                                         build_number=7)
        self.assertEqual((self.folder / "out.ffs").read_bytes(), expected)

    def test_refusals_are_one_line_and_write_nothing(self):
        cases = [
            ("32-byte sections", make_pe32(), (), "an SMM driver's sections must lie on 0x1000-byte pages"),
            ("not a PE at all", b"just text\n" * 50, (), "not a PE image"),
            ("no relocations", make_pe32(align=PAGE, relocations=False), (), "has no base relocations"),
            ("bad name", make_pe32(align=PAGE), ("--name", "not-a-guid"), "not a GUID"),
            ("--ffs is the image", make_pe32(align=PAGE), ("--ffs", str(self.folder / "driver.efi")),
             "the output .*driver.efi is the input"),
            ("--ffs a symbolic link to the image", make_pe32(align=PAGE), ("--ffs", str(self.folder / "link.ffs")),
             "the output .*link.ffs is the input .*driver.efi"),
        ]
        (self.folder / "link.ffs").symlink_to(self.folder / "driver.efi")
        for what, image, extra, message in cases:
            with self.subTest(what):
                (self.folder / "out.ffs").write_bytes(b"before")
                run = self.run_packager(image, *extra)
                self.assertEqual((run.returncode, run.stdout), (1, ""))
                self.assertRegex(run.stderr, rf"^package_smm_driver: [^\n]*{message}[^\n]*\n$")
                self.assertEqual((self.folder / "out.ffs").read_bytes(), b"before")
                self.assertEqual((self.folder / "driver.efi").read_bytes(), image)


if __name__ == "__main__":
    unittest.main()
