"""Lays out the 128 KiB ROM: make_rom.py VOLUME STANDIN OUT.

The ROM ends at 4 GiB, so offset 0 is 0xFFFE0000, where the firmware volume lies (the stand-in finds
the PEIM in it and runs it in place); the stand-in's flat binary fills the top 64 KiB, reset vector
included. Erased flash reads 0xFF. The volume is laid in as it is: judging it is the stand-in's job.
The ROM is written as the packaging writes its outputs: staged, and never over an input."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tools", "Packaging"))

from pi_packaging import PackagingError  # noqa: E402
from pi_packaging.outputs import read_input, write_all  # noqa: E402

ROM_SIZE = 128 * 1024
VOLUME_OFFSET, VOLUME_ROOM = 0x00000, 0x10000
STANDIN_OFFSET, STANDIN_SIZE = 0x10000, 0x10000

try:
    volume, standin = read_input(sys.argv[1]), read_input(sys.argv[2])
except PackagingError as error:
    sys.exit(f"make_rom: {error}")
if len(volume) > VOLUME_ROOM:
    sys.exit(f"make_rom: the volume is {len(volume)} bytes, more than the {VOLUME_ROOM} before the stand-in")
# It starts at 0xFFFF0000 and its last section is the reset vector at 0xFFFFFFF0.
if not STANDIN_SIZE - 16 < len(standin) <= STANDIN_SIZE:
    sys.exit(f"make_rom: the stand-in is {len(standin)} bytes: its reset vector would not be at 0xFFFFFFF0")
rom = bytearray(b"\xff" * ROM_SIZE)
rom[VOLUME_OFFSET : VOLUME_OFFSET + len(volume)] = volume
rom[STANDIN_OFFSET : STANDIN_OFFSET + len(standin)] = standin
try:
    write_all({sys.argv[3]: bytes(rom)}, sys.argv[1:3])
except PackagingError as error:
    sys.exit(f"make_rom: {error}")
