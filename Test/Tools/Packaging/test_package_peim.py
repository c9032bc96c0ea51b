"""The packager's command line: its outputs, and every refusal as one line with nothing written."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[2]
PACKAGER = ROOT / "Tools/Packaging/package_peim.py"
sys.path[:0] = [str(ROOT / "Tools/Packaging"), str(HERE)]

from pe_fixture import make_pe32  # noqa: E402
from pi_packaging import Pe32Image, TeImage, image_base_of, parse_sections, parse_volume  # noqa: E402

NAME = f"{ROOT}/Include/Guid/TarnvalePeimFile.h:TARNVALE_PEIM_FILE_GUID"
DEPENDS_ON = f"{ROOT}/Include/Guid/MasterBootModePpi.h:EFI_PEI_MASTER_BOOT_MODE_PPI_GUID"


class PackagerTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)

    def run_packager(self, image_bytes, *extra, name=NAME):
        image = self.folder / "image.efi"
        image.write_bytes(image_bytes)
        command = [sys.executable, str(PACKAGER), "--image", str(image), "--name", name, "--depends-on", DEPENDS_ON,
                   "--ui", "T", "--version", "1.0.0", "--ffs", str(self.folder / "out.ffs"),
                   "--fv", str(self.folder / "out.fv"), "--base-response", str(self.folder / "out.rsp"), *extra]
        return subprocess.run(command, capture_output=True, text=True, timeout=60)

    def test_outputs_agree(self):
        run = self.run_packager(make_pe32(), "--fv-base", "0x820000", "--fv-size", "0x2000", "--block-size", "0x1000")
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))
        ffs, fv = (self.folder / "out.ffs").read_bytes(), (self.folder / "out.fv").read_bytes()
        volume = parse_volume(fv)
        (peim,) = [f for f in volume.files if f.type == 0x06]
        self.assertEqual(fv[peim.offset:peim.offset + peim.size], ffs)
        self.assertEqual((self.folder / "out.rsp").read_text(), f"/base:0x{image_base_of(ffs)[0]:08X}\n")
        self.assertEqual(len(fv), 0x2000)
        self.assertEqual(os.stat(self.folder / "out.ffs").st_mode & 0o777, 0o666 & ~_umask())

    def test_forms_and_rebase(self):
        # (options, image section type, what the image in the volume must equal, given where its RVA 0 lies)
        cases = [
            ((), 0x10, lambda base: make_pe32(base=base)),
            (("--form", "te"), 0x12, lambda base: TeImage.from_pe32(Pe32Image(make_pe32(base=base))).data),
            (("--no-rebase",), 0x10, lambda base: make_pe32()),
        ]
        for options, section_type, expected in cases:
            with self.subTest(options=options):
                self.assertEqual(self.run_packager(make_pe32(), *options).returncode, 0)
                ffs = (self.folder / "out.ffs").read_bytes()
                (base,) = image_base_of(ffs)
                (image,) = [s for s in parse_sections(ffs[24:]) if s.type == section_type]
                self.assertEqual(image.body, expected(base))

    def test_refusals_are_one_line_and_write_nothing(self):
        cases = [
            ("not IA-32", make_pe32(machine=0x8664), (), "not an IA-32 image"),
            ("not a PE at all", b"just text\n" * 50, (), "not a PE image"),
            ("no relocations", make_pe32(relocations=False), (), "has no base relocations"),
            ("not stored as it runs", make_pe32(text_raw=0x220), (), "not stored as it runs"),
            ("does not fit", make_pe32(), ("--fv-size", "0x200", "--block-size", "0x200"), "does not fit in the volume"),
            ("volume not whole blocks", make_pe32(), ("--fv-size", "0x1800"), "not a whole number of"),
            ("bad name", make_pe32(), ("--name", f"{ROOT}/Include/Guid/TarnvalePeimFile.h:NO_SUCH_GUID"),
             "does not define NO_SUCH_GUID"),
        ]
        for what, image, extra, message in cases:
            with self.subTest(what):
                (self.folder / "out.ffs").write_bytes(b"before")
                before = {p.name: p.read_bytes() for p in self.folder.iterdir() if p.name != "image.efi"}
                run = self.run_packager(image, *extra)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stdout, "")
                self.assertRegex(run.stderr, rf"^package_peim: [^\n]*{message}[^\n]*\n$")
                after = {p.name: p.read_bytes() for p in self.folder.iterdir() if p.name != "image.efi"}
                self.assertEqual(after, before)

    def test_an_unreadable_image_is_refused(self):
        run = subprocess.run([sys.executable, str(PACKAGER), "--image", str(self.folder / "missing.efi"), "--name", NAME,
                              "--ffs", str(self.folder / "out.ffs")], capture_output=True, text=True, timeout=60)
        self.assertEqual((run.returncode, run.stderr.count("\n")), (1, 1))
        self.assertIn("package_peim: cannot read", run.stderr)
        self.assertEqual(list(self.folder.iterdir()), [])


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


if __name__ == "__main__":
    unittest.main()
