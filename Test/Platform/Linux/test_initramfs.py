# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The Linux guest's initramfs as the image build makes it, and its builder's refusals.
The archive must hold exactly /init, /bin/busybox and /bin/tarnvale-os-side, owned by root and executable, with
the very bytes of the script, of busybox-static's busybox and of the program; the program must be a static x86_64
executable (no interpreter, no dynamic section: the initramfs has no libraries); the builder gives the same bytes
for the same inputs and, on a refusal, writes nothing.
Usage: test_initramfs.py INITRAMFS BUSYBOX PROGRAM"""
import gzip
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[3]
BUILDER = ROOT / "Platform/Linux/make_initramfs.py"
INIT = ROOT / "Platform/Linux/init"
INITRAMFS, BUSYBOX, PROGRAM = (sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None))
PT_INTERP, PT_DYNAMIC = 3, 2
EM_X86_64 = 62


def elf_facts(data):
    """(class, machine, program header types) of an ELF image."""
    if data[:4] != b"\x7fELF":
        return None
    elf_class = data[4]
    machine, = struct.unpack_from("<H", data, 18)
    if elf_class != 2:
        return elf_class, machine, []
    phoff, = struct.unpack_from("<Q", data, 32)
    phentsize, phnum = struct.unpack_from("<HH", data, 54)
    types = [struct.unpack_from("<I", data, phoff + i * phentsize)[0] for i in range(phnum)]
    return elf_class, machine, types


def listing(archive_bytes):
    """[(mode, owner, group, date, name)] of a newc archive, as cpio lists it."""
    listed = subprocess.run(["cpio", "-itv", "--quiet", "--numeric-uid-gid"], input=archive_bytes,
                            capture_output=True, check=True, env={**os.environ, "TZ": "UTC", "LC_ALL": "C"})
    return [(f[0], f[2], f[3], " ".join(f[5:8]), f[-1]) for f in map(str.split, listed.stdout.decode().splitlines())]


def build(*arguments):
    return subprocess.run([sys.executable, str(BUILDER), *map(str, arguments)], capture_output=True, text=True)


class BuiltInitramfs(unittest.TestCase):
    def test_holds_exactly_the_three_files_owned_by_root_at_a_fixed_time(self):
        entries = listing(gzip.decompress(pathlib.Path(INITRAMFS).read_bytes()))
        epoch = "Jan 1 1970"
        self.assertEqual(entries, [("drwxr-xr-x", "0", "0", epoch, "."), ("drwxr-xr-x", "0", "0", epoch, "bin"),
                                   ("-rwxr-xr-x", "0", "0", epoch, "bin/busybox"),
                                   ("-rwxr-xr-x", "0", "0", epoch, "bin/tarnvale-os-side"),
                                   ("-rwxr-xr-x", "0", "0", epoch, "init")])

    def test_the_files_are_the_inputs_byte_for_byte(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["cpio", "-id", "--quiet"], input=gzip.decompress(pathlib.Path(INITRAMFS).read_bytes()),
                           cwd=folder, check=True)
            for name, source in (("init", INIT), ("bin/busybox", BUSYBOX), ("bin/tarnvale-os-side", PROGRAM)):
                self.assertEqual(pathlib.Path(folder, name).read_bytes(), pathlib.Path(source).read_bytes(), name)

    def test_the_program_is_a_static_x86_64_executable(self):
        elf_class, machine, types = elf_facts(pathlib.Path(PROGRAM).read_bytes())
        self.assertEqual((elf_class, machine), (2, EM_X86_64))
        self.assertNotIn(PT_INTERP, types)
        self.assertNotIn(PT_DYNAMIC, types)

    def test_init_runs_under_busybox(self):
        self.assertTrue(INIT.read_text().startswith("#!/bin/busybox sh\n"))


class Builder(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="tarnvale-initramfs-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.folder)])
        self.busybox = self.folder / "busybox"
        self.busybox.write_bytes(b"busybox")
        self.program = self.folder / "program"
        self.program.write_bytes(b"program")

    def test_same_inputs_give_the_same_bytes(self):
        outputs = []
        for number in range(2):
            out = self.folder / f"out{number}.cpio.gz"
            self.assertEqual(build("--busybox", self.busybox, "--init", INIT, "--program", self.program, "--out", out)
                             .returncode, 0)
            os.utime(self.program, (12345, 12345))  # a later build of the same bytes
            outputs.append(out.read_bytes())
        self.assertEqual(outputs[0], outputs[1])

    def test_refusals_write_nothing(self):
        missing = self.folder / "missing"
        out = self.folder / "out.cpio.gz"
        cases = [
            (["--busybox", missing, "--init", INIT, "--program", self.program, "--out", out],
             f"make_initramfs: the busybox {missing} is not a file\n", out),
            (["--busybox", self.busybox, "--init", INIT, "--program", self.folder, "--out", out],
             f"make_initramfs: the program {self.folder} is not a file\n", out),
            (["--busybox", self.busybox, "--init", INIT, "--program", self.program, "--out", self.program],
             f"make_initramfs: the output {self.program} is the program: nothing written\n", None),
        ]
        for arguments, stderr, output in cases:
            result = build(*arguments)
            self.assertEqual((result.returncode, result.stdout, result.stderr), (2, "", stderr))
            if output is not None:
                self.assertFalse(output.exists())
        self.assertEqual(self.program.read_bytes(), b"program")
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), ["busybox", "program"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
