#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Writes a copy of a firmware volume with one fault: corrupt_volume.py FAULT IN OUT.

  volume-checksum  one bit of the volume header's checksum flipped
  file-data        one bit flipped in the middle of the PEIM's image, which its data checksum then misses

The volume is read with the packaging library, which checks it whole before anything is changed, and the copy
is written as the packaging writes its outputs: staged, and never over the input."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Tools", "Packaging"))

from pi_packaging import EFI_FV_FILETYPE_PEIM, parse_sections, parse_volume  # noqa: E402
from pi_packaging.cli import run_tool  # noqa: E402
from pi_packaging.outputs import write_all  # noqa: E402
from pi_packaging.sections import EFI_SECTION_PE32, EFI_SECTION_TE  # noqa: E402

VOLUME_CHECKSUM_OFFSET = 50  # EFI_FIRMWARE_VOLUME_HEADER.Checksum


def image_byte(volume):
    """The volume offset of the middle byte of the first PEIM's image."""
    peim = next(f for f in volume.files if f.type == EFI_FV_FILETYPE_PEIM)
    image = next(s for s in parse_sections(peim.data) if s.type in (EFI_SECTION_PE32, EFI_SECTION_TE))
    return peim.offset + peim.header_size + image.body_offset + len(image.body) // 2


def main():
    fault, source, target = sys.argv[1:4]
    data = bytearray(open(source, "rb").read())
    volume = parse_volume(bytes(data))
    offset = {"volume-checksum": lambda: VOLUME_CHECKSUM_OFFSET, "file-data": lambda: image_byte(volume)}[fault]()
    data[offset] ^= 0x01
    write_all({target: bytes(data)}, [source])


if __name__ == "__main__":
    sys.exit(run_tool("corrupt_volume", main))
