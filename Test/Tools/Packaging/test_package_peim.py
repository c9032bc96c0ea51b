# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The packager's command line: its outputs, and every refusal as one line with nothing written."""
import os
import pathlib
import shutil
import stat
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
from tarnvale_version import VERSION  # noqa: E402

NAME = f"{ROOT}/Include/Guid/TarnvalePeimFile.h:TARNVALE_PEIM_FILE_GUID"
DEPENDS_ON = f"{ROOT}/Include/Guid/MasterBootModePpi.h:EFI_PEI_MASTER_BOOT_MODE_PPI_GUID"


class PackagerTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)

    def run_packager(self, image_bytes, *extra, name=NAME):
        (self.folder / "image.efi").write_bytes(image_bytes)
        return self.packager(*extra, name=name)

    def packager(self, *extra, name=NAME):
        """The packager on image.efi as it is in the folder; `extra` options override the usual ones."""
        command = [sys.executable, str(PACKAGER), "--image", str(self.folder / "image.efi"), "--name", name,
                   "--depends-on", DEPENDS_ON, "--ui", "T", "--file-version", "1.0.0", "--ffs", str(self.folder / "out.ffs"),
                   "--fv", str(self.folder / "out.fv"), "--base-response", str(self.folder / "out.rsp"), *extra]
        return subprocess.run(command, capture_output=True, text=True, timeout=60)

    def test_outputs_agree(self):
        run = self.run_packager(make_pe32(), "--fv-base", "0x820000", "--fv-size", "0x2000", "--block-size", "0x1000")
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        ffs, fv = (self.folder / "out.ffs").read_bytes(), (self.folder / "out.fv").read_bytes()
        self.assertEqual(run.stdout, f"package_peim: wrote {self.folder}/out.ffs ({len(ffs)} bytes), "
                                     f"{self.folder}/out.fv (8192 bytes), {self.folder}/out.rsp (17 bytes)\n")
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

    def test_the_version_section_holds_the_project_s_version_unless_given(self):
        for options, text in (((), VERSION), (("--file-version", "2.0"), "2.0")):
            with self.subTest(options=options):
                command = [sys.executable, str(PACKAGER), "--image", str(self.folder / "image.efi"), "--name", NAME,
                           "--build-number", "3", "--ffs", str(self.folder / "out.ffs"), *options]
                (self.folder / "image.efi").write_bytes(make_pe32())
                self.assertEqual(subprocess.run(command, capture_output=True, timeout=60).returncode, 0)
                sections = parse_sections((self.folder / "out.ffs").read_bytes()[24:])
                self.assertEqual(sections[-1].body, b"\3\0" + f"{text}\0".encode("utf-16-le"))

    def test_refusals_are_one_line_and_write_nothing(self):
        folder = self.folder
        image, header = str(folder / "image.efi"), str(folder / "name.h")
        (folder / "name.h").write_text((ROOT / "Include/Guid/TarnvalePeimFile.h").read_text())
        (folder / "latin1.h").write_bytes(b"// \xe9\n#define G {0x1,0x2,0x3,{0,1,2,3,4,5,6,7}}\n")
        (folder / "image.efi").write_bytes(b"")
        (folder / "read-only.fv").write_bytes(b"kept")
        (folder / "read-only.fv").chmod(0o444)
        (folder / "a-folder").mkdir()
        os.link(image, folder / "hard-link.ffs")
        os.symlink(image, folder / "symbolic-link.fv")
        pe_only = "image cannot run in place"
        # (what, image, options, message, exit status): 2 for a command line that cannot be read
        cases = [
            ("not IA-32", make_pe32(machine=0x8664), (), "not an IA-32 image", 1),
            ("not a PE at all", b"just text\n" * 50, (), "not a PE image", 1),
            ("no relocations", make_pe32(relocations=False), (), "has no base relocations", 1),
            ("not stored as it runs", make_pe32(text_raw=0x220), (), "not stored as it runs", 1),
            ("writable section", make_pe32(text_characteristics=0xE0000020), (),
             pe_only + ": section 1 is writable", 1),
            ("writable section, TE", make_pe32(text_characteristics=0xE0000020), ("--form", "te"),
             pe_only + ": section 1 is writable", 1),
            ("entry point in no section", make_pe32(entry_point=0x100), (), pe_only + ": the entry point 0x100", 1),
            ("does not fit", make_pe32(), ("--fv-size", "0x200", "--block-size", "0x200"),
             "does not fit in the volume", 1),
            ("volume not whole blocks", make_pe32(), ("--fv-size", "0x1800"), "not a whole number of", 1),
            ("bad name", make_pe32(), ("--name", f"{ROOT}/Include/Guid/TarnvalePeimFile.h:NO_SUCH_GUID"),
             "does not define NO_SUCH_GUID", 1),
            ("--ffs is the image", make_pe32(), ("--ffs", image), "the output .*image.efi is the input", 1),
            ("--fv is the image", make_pe32(), ("--fv", image), "the output .*image.efi is the input", 1),
            ("--base-response is the image", make_pe32(), ("--base-response", image), "is the input", 1),
            ("--ffs a hard link to the image", make_pe32(), ("--ffs", str(folder / "hard-link.ffs")),
             "is the input", 1),
            ("--fv a symbolic link to the image", make_pe32(), ("--fv", str(folder / "symbolic-link.fv")),
             "is the input", 1),
            ("--ffs is the name's header", make_pe32(),
             ("--name", f"{header}:TARNVALE_PEIM_FILE_GUID", "--ffs", header),
             "the output .*name.h is the input", 1),
            ("--ffs is --fv", make_pe32(), ("--ffs", str(folder / "out.fv")), "are one file: one would be lost", 1),
            ("volume past 4 GiB by its base", make_pe32(), ("--fv-base", "0xFFFF8000"),
             "the volume at 0xFFFF8000 \\(0x10000 bytes\\) would not lie below 4 GiB", 1),
            ("volume past 4 GiB by its size", make_pe32(), ("--fv-size", "0x30000"), "would end at 0x100010000", 1),
            ("volume size past every field", make_pe32(), ("--fv-size", "0x100000000000"),
             "would not lie below 4 GiB", 1),
            ("a 4 GiB volume", make_pe32(), ("--fv-base", "0", "--fv-size", "0x100000000"),
             "volume size 0x100000000 is past 0x1000000 \\(16 MiB\\), the largest flash part", 1),
            ("a volume one block past 16 MiB", make_pe32(), ("--fv-base", "0xFE000000", "--fv-size", "0x1001000"),
             "volume size 0x1001000 is past 0x1000000", 1),
            ("negative base", make_pe32(), ("--fv-base=-0x1000",), "the volume at -0x1000", 1),
            ("block size past its field", make_pe32(), ("--fv-base", "0", "--fv-size", "0x100000000",
                                                        "--block-size", "0x100000000"),
             "the block size 0x100000000 does not fit its 32-bit field", 1),
            ("block count past its field", make_pe32(),
             ("--fv-base", "0", "--fv-size", "0x100000000", "--block-size", "1"),
             "block count 0x100000000 does not fit", 1),
            ("header not UTF-8", make_pe32(), ("--name", f"{folder}/latin1.h:G"), "byte 3 is not UTF-8 text", 1),
            ("UI bytes not UTF-8", make_pe32(), ("--ui", os.fsdecode(b"\xff")), "cannot be a UCS-2 string", 1),
            ("output folder missing", make_pe32(), ("--ffs", str(folder / "no-such-folder/out.ffs")),
             "cannot write .*no-such-folder/out.ffs: its folder .*no-such-folder does not exist", 1),
            ("output read-only", make_pe32(), ("--fv", str(folder / "read-only.fv")),
             "the output .*read-only.fv is read-only: it is not replaced", 1),
            ("output a folder", make_pe32(), ("--base-response", str(folder / "a-folder")),
             "the output .*a-folder exists and is not a regular file", 1),
            ("output read-only, named before the image is looked at", b"junk", ("--fv", str(folder / "read-only.fv")),
             "the output .*read-only.fv is read-only", 1),
            ("not a number", make_pe32(), ("--fv-size", "12abc"), "argument --fv-size: '12abc' is not a number", 2),
        ]
        for what, image_bytes, extra, message, status in cases:
            with self.subTest(what):
                (folder / "image.efi").write_bytes(image_bytes)
                (folder / "out.ffs").write_bytes(b"before")
                before = _contents(folder)
                run = self.packager(*extra)
                self.assertEqual(run.returncode, status)
                self.assertEqual(run.stdout, "")
                self.assertRegex(run.stderr, rf"^package_peim: [^\n]*{message}[^\n]*\n$")
                self.assertEqual(_contents(folder), before)

    def test_inputs_and_outputs_that_are_not_regular_files_are_refused(self):
        # Read, /dev/zero would fill memory and a FIFO would wait for a writer; replaced, a device node would be
        # gone (as root, /dev/null itself): a node of its own here, never the machine's.
        fifo, device = self.folder / "fifo.efi", self.folder / "null"
        os.mkfifo(fifo)
        (self.folder / "image.efi").write_bytes(make_pe32())
        cases = [("a character device as the image", ["--image", "/dev/zero"], "/dev/zero: it is not a regular file"),
                 ("a FIFO as the image", ["--image", str(fifo)], "fifo.efi: it is not a regular file"),
                 ("a FIFO as an output", ["--fv", str(fifo)], "the output .*fifo.efi exists and is not a regular file")]
        if os.geteuid() == 0:
            os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            cases.append(("a character device as an output", ["--ffs", str(device)],
                          "the output .*null exists and is not a regular file"))
        for what, options, message in cases:
            with self.subTest(what):
                run = self.packager(*options)
                self.assertEqual((run.returncode, run.stdout), (1, ""))
                self.assertRegex(run.stderr, rf"^package_peim: [^\n]*{message}[^\n]*\n$")
                self.assertTrue(stat.S_ISFIFO(fifo.stat().st_mode))
                if device.exists():
                    self.assertTrue(stat.S_ISCHR(device.stat().st_mode))
                self.assertFalse((self.folder / "out.ffs").exists())

    def test_an_unreadable_image_is_refused(self):
        run = subprocess.run([sys.executable, str(PACKAGER), "--image", str(self.folder / "missing.efi"), "--name", NAME,
                              "--ffs", str(self.folder / "out.ffs")], capture_output=True, text=True, timeout=60)
        self.assertEqual((run.returncode, run.stderr.count("\n")), (1, 1))
        self.assertIn("package_peim: cannot read", run.stderr)
        self.assertEqual(list(self.folder.iterdir()), [])


def _contents(folder):
    """{name: bytes, or 'folder'} of what the folder holds."""
    return {p.name: "folder" if p.is_dir() else p.read_bytes() for p in folder.iterdir()}


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


if __name__ == "__main__":
    unittest.main()
