# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Lays out the Q35 ROM: make_rom.py VOLUME VOLUME_BASE STANDIN OUT.

The ROM ends at 4 GiB. The stand-in's flat binary fills its top 64 KiB, reset vector included; the firmware
volume lies at VOLUME_BASE, the address it was built to run at, and the ROM reaches down to the 64 KiB block
that holds it. The flash map (Q35Layout.h) tells the stand-in where the volume starts. Erased flash reads 0xFF.
The volume is laid in as it is: judging it is the stand-in's job. The ROM is written as the packaging writes
its outputs: staged, and never over an input. A refusal is one line, 'make_rom: <problem>', and writes nothing."""
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "Tools", "Packaging"))

from pi_packaging import PackagingError  # noqa: E402
from pi_packaging.outputs import read_input, write_all  # noqa: E402

FOUR_GIB = 1 << 32
ROM_BLOCK = 0x10000  # QEMU maps a ROM of whole 64 KiB blocks
STANDIN_SIZE = 0x10000
RESET_VECTOR_SIZE = 16
FLASH_MAP = struct.Struct("<II")  # Q35_FLASH_MAP: Signature, VolumeBase


def layout_constant(name, header=os.path.join(HERE, "Q35Layout.h")):
    """A '#define NAME 0x...' of the stand-in's layout header: the one place the stand-in's addresses are named."""
    with open(header, encoding="utf-8") as text:
        found = re.search(rf"^#define {name} (0x[0-9A-Fa-f]+)\b", text.read(), re.MULTILINE)
    if not found:
        raise PackagingError(f"{header} does not define {name}")
    return int(found.group(1), 16)


def rom_base_for(volume_base):
    """Where a ROM that holds a volume at `volume_base` starts."""
    return volume_base - volume_base % ROM_BLOCK


def volume_base_of(rom):
    """The volume base the ROM's flash map names, or None when the ROM carries no map."""
    at = layout_constant("Q35_FLASH_MAP_ADDRESS") - (FOUR_GIB - len(rom))
    signature, base = FLASH_MAP.unpack_from(rom, at)
    return base if signature == layout_constant("Q35_FLASH_MAP_SIGNATURE") else None


def make_rom(volume, volume_base, standin):
    """The ROM's bytes, or a PackagingError."""
    lowest, standin_base = layout_constant("Q35_ROM_LOWEST_BASE"), layout_constant("Q35_STANDIN_BASE")
    if not lowest <= volume_base < standin_base:
        raise PackagingError(f"the volume base 0x{volume_base:X} lies outside the ROM's reach, "
                             f"0x{lowest:X} up to the stand-in at 0x{standin_base:X}")
    room = standin_base - volume_base
    if len(volume) > room:
        raise PackagingError(f"the volume is 0x{len(volume):X} bytes, more than the 0x{room:X} from "
                             f"0x{volume_base:X} to the stand-in")
    # It starts at Q35_STANDIN_BASE and its last section is the reset vector, 16 bytes below 4 GiB.
    if not STANDIN_SIZE - RESET_VECTOR_SIZE < len(standin) <= STANDIN_SIZE:
        raise PackagingError(f"the stand-in is {len(standin)} bytes: its reset vector would not be "
                             f"{RESET_VECTOR_SIZE} bytes below 4 GiB")
    rom_base = rom_base_for(volume_base)
    rom = bytearray(b"\xff" * (FOUR_GIB - rom_base))
    rom[volume_base - rom_base:volume_base - rom_base + len(volume)] = volume
    rom[standin_base - rom_base:standin_base - rom_base + len(standin)] = standin
    at = layout_constant("Q35_FLASH_MAP_ADDRESS") - rom_base
    if any(rom[at:at + FLASH_MAP.size]):
        raise PackagingError("the stand-in's bytes where the flash map goes are not zero: its link has moved")
    FLASH_MAP.pack_into(rom, at, layout_constant("Q35_FLASH_MAP_SIGNATURE"), volume_base)
    return bytes(rom)


def main(argv):
    if len(argv) != 4:
        sys.exit("make_rom: usage: make_rom.py VOLUME VOLUME_BASE STANDIN OUT")
    volume_path, base_text, standin_path, out = argv
    try:
        volume_base = int(base_text, 0)
    except ValueError:
        sys.exit(f"make_rom: the volume base {base_text!r} is not a number")
    try:
        rom = make_rom(read_input(volume_path), volume_base, read_input(standin_path))
        write_all({out: rom}, [volume_path, standin_path])
    except PackagingError as error:
        sys.exit(f"make_rom: {error}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
