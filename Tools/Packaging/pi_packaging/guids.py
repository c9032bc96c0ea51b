# SPDX-License-Identifier: BSD-2-Clause-Patent
"""GUIDs in the PI byte order: text <-> 16 bytes, and the GUIDs the firmware file system defines.

PI stores a GUID as a little-endian 32-bit field, two little-endian 16-bit fields, then 8 bytes as written.
"""
import re
import struct

from .errors import PackagingError

GUID_SIZE = 16
_GUID_LAYOUT = struct.Struct("<IHH8s")
assert _GUID_LAYOUT.size == GUID_SIZE

_TEXT = re.compile(r"^([0-9A-Fa-f]{8})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{12})$")


def guid_bytes(text):
    """'3C1F7E5A-2B9D-4E61-9A47-D20E6B1583C4' -> its 16 bytes in the PI layout."""
    match = _TEXT.match(text.strip())
    if not match:
        raise PackagingError(f"not a GUID: {text!r}")
    data1, data2, data3, high, low = match.groups()
    return _GUID_LAYOUT.pack(int(data1, 16), int(data2, 16), int(data3, 16), bytes.fromhex(high + low))


def guid_text(data):
    """16 bytes in the PI layout -> the registry form, upper case."""
    if len(data) != GUID_SIZE:
        raise PackagingError(f"a GUID is {GUID_SIZE} bytes, got {len(data)}")
    data1, data2, data3, rest = _GUID_LAYOUT.unpack(bytes(data))
    return f"{data1:08X}-{data2:04X}-{data3:04X}-{rest[:2].hex().upper()}-{rest[2:].hex().upper()}"


def guid_from_fields(data1, data2, data3, data4):
    """The C initialiser's fields {data1, data2, data3, {8 bytes}} -> 16 bytes in the PI layout."""
    if not (0 <= data1 < 1 << 32 and 0 <= data2 < 1 << 16 and 0 <= data3 < 1 << 16 and len(data4) == 8
            and all(0 <= b < 256 for b in data4)):
        raise PackagingError("GUID fields out of range")
    return _GUID_LAYOUT.pack(data1, data2, data3, bytes(data4))


# File systems of a firmware volume: FFSv2 (24-bit sizes) and FFSv3 (adds large files and sections).
FFS_V2_GUID = guid_bytes("8C8CE578-8A3D-4F1C-9935-896185C32DD3")
FFS_V3_GUID = guid_bytes("5473C07A-3DCB-4DCA-BD6F-1E9689E7349A")
# The GUID-defined section whose data is LZMA-compressed sections.
LZMA_SECTION_GUID = guid_bytes("EE4E5898-3914-4259-9D6E-DC7BD79403CF")
