#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Writes a copy of a firmware volume that holds its PEIM twice: copies_volume.py CASE BASE IN OUT.

  deleted-copy      the PEIM marked for update and then deleted, its current copy inserted after it: an update
                    carried through
  second-copy       a plain second copy after the first, both data-valid
  update-cut-short  the PEIM marked for update, its new copy after it data-valid: the old one not yet deleted

BASE is where the volume runs; each copy's image is rebased for its place. The volume is read with the
packaging library, which checks it whole before anything is changed. The library refuses to insert a name
that the volume already holds (unless deleted), so a copy beside a live one goes in under a stand-in name and
is renamed afterwards."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Tools", "Packaging"))

from pi_packaging import EFI_FV_FILETYPE_PEIM, guid_bytes, insert_file, parse_volume  # noqa: E402
from pi_packaging.ffs_file import (EFI_FILE_DELETED, EFI_FILE_MARKED_FOR_UPDATE, FILE_WRITTEN, seal,  # noqa: E402
                                   stored_state)

GUID_SIZE, STATE_OFFSET = 16, 23  # EFI_FFS_FILE_HEADER.Name, .State
STAND_IN_NAME = guid_bytes("4B7E2D91-C63A-4F05-9E18-A2D5F07C3B64")
MARKED = FILE_WRITTEN | EFI_FILE_MARKED_FOR_UPDATE
DELETED_AFTER_UPDATE = MARKED | EFI_FILE_DELETED
# Per case: the state of the first copy, the second's, and whether the library may insert it under its name.
CASES = {
    "deleted-copy": (DELETED_AFTER_UPDATE, FILE_WRITTEN, True),
    "second-copy": (FILE_WRITTEN, FILE_WRITTEN, False),
    "update-cut-short": (MARKED, FILE_WRITTEN, False),
}


def set_state(data, offset, state, polarity):
    data[offset + STATE_OFFSET] = stored_state(state, polarity)  # the header checksum leaves the state out


def with_two_copies(data, base, case):
    first_state, second_state, same_name = CASES[case]
    volume = parse_volume(bytes(data))
    peim = next(f for f in volume.files if f.type == EFI_FV_FILETYPE_PEIM)
    polarity = volume.erase_polarity
    copy = bytearray(data[peim.offset:peim.offset + peim.size])
    set_state(data, peim.offset, first_state, polarity)
    if not same_name:
        copy[:GUID_SIZE] = STAND_IN_NAME
        copy = bytearray(seal(copy, polarity))
    data, second = insert_file(bytes(data), bytes(copy), base)
    data = bytearray(data)
    if not same_name:
        size = len(copy)
        renamed = bytearray(data[second:second + size])
        renamed[:GUID_SIZE] = peim.name
        data[second:second + size] = seal(renamed, polarity)
    set_state(data, second, second_state, polarity)
    return data


def main():
    case, base, source, target = sys.argv[1], int(sys.argv[2], 0), sys.argv[3], sys.argv[4]
    if case not in CASES:
        sys.exit(f"copies_volume: no case {case}; known: {', '.join(CASES)}")
    with open(source, "rb") as f:
        data = with_two_copies(bytearray(f.read()), base, case)
    with open(target, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
