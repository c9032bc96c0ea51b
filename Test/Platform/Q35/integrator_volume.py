#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Writes a stand-in for an integrator's own firmware volume: integrator_volume.py OUT.fv

An FFSv2 volume of 64 KiB in 4 KiB blocks that already holds one file (raw data of an odd size), so that a PEIM
put into it lands at another offset than in the project's own volume and behind a pad file."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Tools", "Packaging"))

from pi_packaging import build_file, guid_bytes, insert_file  # noqa: E402
from pi_packaging.cli import run_tool  # noqa: E402
from pi_packaging.ffs_file import EFI_FV_FILETYPE_RAW  # noqa: E402
from pi_packaging.outputs import write_all  # noqa: E402
from pi_packaging.volume import empty_volume  # noqa: E402

RAW_FILE = guid_bytes("8D2B6F41-3E7A-4C95-B1D8-6A0F2E4C7B93")
VOLUME_SIZE, BLOCK_SIZE = 0x10000, 0x1000
VOLUME_ALIGNMENT = 0x1000  # as a platform's PEI volume: its base on a block
RAW_DATA = bytes(range(256)) * 3 + b"\x5a" * 13  # 781 bytes: the next file's data is off 128-byte alignment


def main():
    raw = build_file(RAW_FILE, EFI_FV_FILETYPE_RAW, RAW_DATA)
    volume, _ = insert_file(empty_volume(VOLUME_SIZE, BLOCK_SIZE, VOLUME_ALIGNMENT), raw, None, rebase=False)
    write_all({sys.argv[1]: volume})


if __name__ == "__main__":
    sys.exit(run_tool("integrator_volume", main))
