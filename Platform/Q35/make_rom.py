"""Lays out the 128 KiB ROM: make_rom.py PEIM STANDIN OUT.

The ROM ends at 4 GiB, so offset 0 is 0xFFFE0000, where the PEIM executes in place; the stand-in's
flat binary fills the top 64 KiB, reset vector included. Erased flash reads 0xFF."""
import sys

ROM_SIZE = 128 * 1024
PEIM_OFFSET, PEIM_ROOM = 0x00000, 0x10000
STANDIN_OFFSET, STANDIN_SIZE = 0x10000, 0x10000

peim = open(sys.argv[1], "rb").read()
standin = open(sys.argv[2], "rb").read()
if len(peim) > PEIM_ROOM:
    sys.exit(f"make_rom: the PEIM is {len(peim)} bytes, more than its {PEIM_ROOM}-byte slot")
# It starts at 0xFFFF0000 and its last section is the reset vector at 0xFFFFFFF0.
if not STANDIN_SIZE - 16 < len(standin) <= STANDIN_SIZE:
    sys.exit(f"make_rom: the stand-in is {len(standin)} bytes: its reset vector would not be at 0xFFFFFFF0")
rom = bytearray(b"\xff" * ROM_SIZE)
rom[PEIM_OFFSET : PEIM_OFFSET + len(peim)] = peim
rom[STANDIN_OFFSET : STANDIN_OFFSET + len(standin)] = standin
open(sys.argv[3], "wb").write(rom)
