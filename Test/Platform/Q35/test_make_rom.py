# SPDX-License-Identifier: BSD-2-Clause-Patent
"""make_rom.py on small inputs: the volume where it was built to run, the ROM reaching down to it in whole 64 KiB
blocks, the flash map naming it; and its refusals, one line each with nothing written."""
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[3]
MAKE_ROM = ROOT / "Platform/Q35/make_rom.py"
sys.path.insert(0, str(MAKE_ROM.parent))
import make_rom  # noqa: E402
from pi_packaging import PackagingError  # noqa: E402

MAP_ADDRESS = make_rom.layout_constant("Q35_FLASH_MAP_ADDRESS")
STANDIN_BASE = make_rom.layout_constant("Q35_STANDIN_BASE")
LOWEST = make_rom.layout_constant("Q35_ROM_LOWEST_BASE")
STANDIN = b"\x90" * (MAP_ADDRESS - STANDIN_BASE) + bytes(8) + b"\x90" * 8 + b"\xea" * 16  # the reset vector last
VOLUME = b"_FVH-like bytes: the stand-in judges them"


class MakeRomTest(unittest.TestCase):
    def test_layout(self):
        for base in (0xFFFE0000, 0xFFFE8000, 0xFFF80000, LOWEST):
            with self.subTest(base=f"0x{base:X}"):
                rom = make_rom.make_rom(VOLUME, base, STANDIN)
                rom_base = (1 << 32) - len(rom)
                self.assertEqual(rom_base, base & ~0xFFFF)
                self.assertEqual(rom[base - rom_base:base - rom_base + len(VOLUME)], VOLUME)
                erased = rom[:base - rom_base] + rom[base - rom_base + len(VOLUME):STANDIN_BASE - rom_base]
                self.assertEqual(set(erased), {0xFF})
                self.assertEqual(make_rom.volume_base_of(rom), base)
                map_at = MAP_ADDRESS - rom_base
                self.assertEqual(struct.unpack_from("<II", rom, map_at), (0x4D465154, base))
                stand_in = bytearray(rom[STANDIN_BASE - rom_base:])
                stand_in[MAP_ADDRESS - STANDIN_BASE:MAP_ADDRESS - STANDIN_BASE + 8] = bytes(8)
                self.assertEqual(bytes(stand_in), STANDIN, "the stand-in changed beyond its flash map")

    def test_refusals(self):
        cases = [
            ("a base below the ROM's reach", VOLUME, LOWEST - 0x10000, STANDIN, "outside the ROM's reach"),
            ("a base in the stand-in", VOLUME, STANDIN_BASE, STANDIN, "outside the ROM's reach"),
            ("a volume into the stand-in", b"\xff" * 0x10001, 0xFFFE0000, STANDIN, "more than the 0x10000"),
            ("a stand-in too short", VOLUME, 0xFFFE0000, STANDIN[16:], "reset vector would not be"),
            ("code where the map goes", VOLUME, 0xFFFE0000, STANDIN.replace(bytes(8), b"\x90" * 8),
             "flash map goes are not zero"),
        ]
        for what, volume, base, standin, wording in cases:
            with self.subTest(what):
                with self.assertRaisesRegex(PackagingError, wording):
                    make_rom.make_rom(volume, base, standin)

    def test_command_refuses_in_one_line(self):
        folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, folder)
        (folder / "v.fv").write_bytes(VOLUME)
        (folder / "s.bin").write_bytes(STANDIN)
        for arguments, wording in ((["v.fv", "0xFEFF0000", "s.bin", "out.rom"], "outside the ROM's reach"),
                                   (["v.fv", "high", "s.bin", "out.rom"], "is not a number"),
                                   (["v.fv", "0xFFFE0000", "s.bin", "v.fv"], "never writes over its input")):
            with self.subTest(arguments=arguments):
                run = subprocess.run([sys.executable, str(MAKE_ROM), *arguments], cwd=folder, capture_output=True,
                                     text=True, timeout=30)
                self.assertEqual(run.returncode, 1)
                self.assertRegex(run.stderr, rf"^make_rom: [^\n]*{wording}[^\n]*\n$")
                self.assertEqual(sorted(os.listdir(folder)), ["s.bin", "v.fv"])
                self.assertEqual((folder / "v.fv").read_bytes(), VOLUME)


if __name__ == "__main__":
    unittest.main()
