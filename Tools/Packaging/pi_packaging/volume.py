# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Firmware volumes: the header (signature, attributes, block map, 16-bit checksum, extended header) and the
files of an FFSv2 or FFSv3 volume, with their sections and any volumes nested in them.

A volume's files start right after its header, each 8-byte aligned; free space follows the last one and reads
as erased (0xFF for erase polarity 1). build_volume makes an FFSv2 volume with one block map entry, of at most
MAX_VOLUME_SIZE bytes.
"""
import struct
from dataclasses import dataclass, field

from .alignment import align_up, log2
from .checksums import checksum16, sum16
from .errors import PackagingError
from .ffs_file import (EFI_FILE_DELETED, EFI_FV_FILETYPE_FFS_PAD, FFS_FILE_HEADER, FILE_ALIGNMENT,
                       SECTIONED_FILE_TYPES, build_file, parse_file)
from .guids import FFS_V2_GUID, FFS_V3_GUID, GUID_SIZE
from .ranges import check_fits
from .sections import EFI_SECTION_FIRMWARE_VOLUME_IMAGE, parse_sections

# ZeroVector, FileSystemGuid, FvLength, Signature, Attributes, HeaderLength, Checksum, ExtHeaderOffset,
# Reserved, Revision; the block map follows.
FIRMWARE_VOLUME_HEADER = struct.Struct("<16s16sQ4sIHHHBB")
assert FIRMWARE_VOLUME_HEADER.size == 56
BLOCK_MAP_ENTRY = struct.Struct("<II")  # NumBlocks, Length; a zero entry ends the map
assert BLOCK_MAP_ENTRY.size == 8
FIRMWARE_VOLUME_EXT_HEADER = struct.Struct("<16sI")  # FvName, ExtHeaderSize
assert FIRMWARE_VOLUME_EXT_HEADER.size == 20
_CHECKSUM_OFFSET = 50

# The largest volume built: a whole 16 MiB flash part, the most an IA-32 board maps below 4 GiB for its firmware.
# A size past it is a mistake, refused before a byte of the volume is made (4 GiB would be made in memory).
MAX_VOLUME_SIZE = 16 << 20

FVH_SIGNATURE = b"_FVH"
FVH_REVISION = 2

EFI_FVB2_READ_DISABLED_CAP = 0x00000001
EFI_FVB2_READ_ENABLED_CAP = 0x00000002
EFI_FVB2_READ_STATUS = 0x00000004
EFI_FVB2_WRITE_DISABLED_CAP = 0x00000008
EFI_FVB2_WRITE_ENABLED_CAP = 0x00000010
EFI_FVB2_WRITE_STATUS = 0x00000020
EFI_FVB2_LOCK_CAP = 0x00000040
EFI_FVB2_LOCK_STATUS = 0x00000080
EFI_FVB2_STICKY_WRITE = 0x00000200
EFI_FVB2_MEMORY_MAPPED = 0x00000400
EFI_FVB2_ERASE_POLARITY = 0x00000800
EFI_FVB2_READ_LOCK_CAP = 0x00001000
EFI_FVB2_READ_LOCK_STATUS = 0x00002000
EFI_FVB2_WRITE_LOCK_CAP = 0x00004000
EFI_FVB2_WRITE_LOCK_STATUS = 0x00008000
EFI_FVB2_ALIGNMENT = 0x001F0000  # 2 to the power of this field: the alignment of the volume's base
_ALIGNMENT_SHIFT = 16

# A flash volume that is read, memory-mapped and executed in place; writes, locks and their states as
# flash parts usually offer them.
FLASH_VOLUME_ATTRIBUTES = (
    EFI_FVB2_READ_DISABLED_CAP | EFI_FVB2_READ_ENABLED_CAP | EFI_FVB2_READ_STATUS
    | EFI_FVB2_WRITE_DISABLED_CAP | EFI_FVB2_WRITE_ENABLED_CAP | EFI_FVB2_WRITE_STATUS
    | EFI_FVB2_LOCK_CAP | EFI_FVB2_LOCK_STATUS | EFI_FVB2_STICKY_WRITE | EFI_FVB2_MEMORY_MAPPED
    | EFI_FVB2_READ_LOCK_CAP | EFI_FVB2_READ_LOCK_STATUS | EFI_FVB2_WRITE_LOCK_CAP | EFI_FVB2_WRITE_LOCK_STATUS)


@dataclass
class FirmwareVolume:
    """A parsed, checked volume. `files` is None for a file system other than FFSv2/FFSv3."""
    data: bytes = field(repr=False)
    file_system: bytes
    attributes: int
    header_length: int
    block_map: list
    name: bytes = None  # from the extended header
    files: list = None
    free_offset: int = None  # where the erased space after the last file starts
    sections: dict = field(default_factory=dict)  # file offset -> its parsed sections
    volumes: dict = field(default_factory=dict)  # file offset -> volumes inside its sections

    @property
    def size(self):
        return len(self.data)

    @property
    def erase_polarity(self):
        return 1 if self.attributes & EFI_FVB2_ERASE_POLARITY else 0

    @property
    def alignment(self):
        return 1 << ((self.attributes & EFI_FVB2_ALIGNMENT) >> _ALIGNMENT_SHIFT)

    @property
    def is_ffs3(self):
        return self.file_system == FFS_V3_GUID

    def file(self, name):
        """The file named `name` (16 bytes) that is not deleted, or None."""
        return next((f for f in self.files or [] if f.name == name and f.type != EFI_FV_FILETYPE_FFS_PAD
                     and not f.state & EFI_FILE_DELETED), None)


def parse_volume(data):
    """The volume at the start of `data` (which may go on past it); refuses anything malformed."""
    if len(data) < FIRMWARE_VOLUME_HEADER.size:
        raise PackagingError("too short for a firmware volume header")
    (_, file_system, length, signature, attributes, header_length, _, ext_offset, _,
     revision) = FIRMWARE_VOLUME_HEADER.unpack_from(data)
    if signature != FVH_SIGNATURE:
        raise PackagingError(f"no firmware volume signature: {signature!r}")
    if revision != FVH_REVISION:
        raise PackagingError(f"firmware volume revision {revision}, expected {FVH_REVISION}")
    if length > len(data) or not FIRMWARE_VOLUME_HEADER.size + BLOCK_MAP_ENTRY.size <= header_length <= length:
        raise PackagingError(f"volume length 0x{length:X} or header length 0x{header_length:X} does not fit the "
                             f"0x{len(data):X} bytes given")
    if header_length % 2 or sum16(data[:header_length]):
        raise PackagingError("volume header checksum is wrong")
    volume = FirmwareVolume(bytes(data[:length]), file_system, attributes, header_length,
                            _block_map(data, header_length, length))
    volume.name = _extended_header_name(volume, ext_offset)
    if file_system in (FFS_V2_GUID, FFS_V3_GUID):
        _parse_files(volume)
    return volume


def _block_map(data, header_length, length):
    entries = []
    for offset in range(FIRMWARE_VOLUME_HEADER.size, header_length - BLOCK_MAP_ENTRY.size + 1, BLOCK_MAP_ENTRY.size):
        count, block = BLOCK_MAP_ENTRY.unpack_from(data, offset)
        if count == 0 and block == 0:
            covered = sum(c * b for c, b in entries)
            if covered != length:
                raise PackagingError(f"block map covers 0x{covered:X} bytes, the volume is 0x{length:X}")
            return entries
        entries.append((count, block))
    raise PackagingError("block map has no end entry inside the header")


def _extended_header_name(volume, ext_offset):
    if ext_offset == 0:
        return None
    if ext_offset < volume.header_length or ext_offset + FIRMWARE_VOLUME_EXT_HEADER.size > volume.size:
        raise PackagingError(f"extended header offset 0x{ext_offset:X} lies outside the volume's file space")
    name, ext_size = FIRMWARE_VOLUME_EXT_HEADER.unpack_from(volume.data, ext_offset)
    if ext_size < FIRMWARE_VOLUME_EXT_HEADER.size or ext_offset + ext_size > volume.size:
        raise PackagingError(f"extended header at 0x{ext_offset:X} has a bad size 0x{ext_size:X}")
    return name


def _parse_files(volume):
    erased = 0xFF if volume.erase_polarity else 0x00
    volume.files = []
    offset = align_up(volume.header_length, FILE_ALIGNMENT)
    while offset + FFS_FILE_HEADER.size <= volume.size:
        if all(b == erased for b in volume.data[offset:offset + FFS_FILE_HEADER.size]):
            break
        item = parse_file(volume.data, volume.erase_polarity, offset, allow_large=volume.is_ffs3)
        where = f"file {item.name_text} at 0x{offset:X}"
        if (offset + item.header_size) % item.alignment:
            raise PackagingError(f"{where}: its data is not on its 0x{item.alignment:X}-byte alignment")
        if item.alignment > volume.alignment:
            raise PackagingError(f"{where} needs 0x{item.alignment:X}-byte alignment; the volume's base is only "
                                 f"0x{volume.alignment:X}-byte aligned")
        volume.files.append(item)
        if item.type in SECTIONED_FILE_TYPES:
            volume.sections[offset] = parse_sections(item.data, allow_large=volume.is_ffs3)
            volume.volumes[offset] = [parse_volume(s.body) for s in walk_sections(volume.sections[offset])
                                      if s.type == EFI_SECTION_FIRMWARE_VOLUME_IMAGE]
        offset = align_up(offset + item.size, FILE_ALIGNMENT)
    volume.free_offset = min(offset, volume.size)
    dirty = next((i for i in range(volume.free_offset, volume.size) if volume.data[i] != erased), None)
    if dirty is not None:
        raise PackagingError(f"free space at 0x{dirty:X} is not erased")


def walk_sections(sections):
    """Every section of the list, depth first, those inside encapsulating sections included."""
    for item in sections:
        yield item
        yield from walk_sections(item.children or [])


def volume_header(size, block_size, attributes, file_system=FFS_V2_GUID, ext_offset=0):
    """The header of a volume with one block map entry, its checksum set."""
    check_fits("the volume size", size, 64)
    check_fits("the block size", block_size, 32)
    if block_size == 0 or size == 0 or size % block_size:
        raise PackagingError(f"volume size 0x{size:X} is not a whole number of 0x{block_size:X}-byte blocks")
    check_fits("the volume's block count", size // block_size, 32)
    if size > MAX_VOLUME_SIZE:
        raise PackagingError(f"volume size 0x{size:X} is past 0x{MAX_VOLUME_SIZE:X} (16 MiB), the largest flash part "
                             "a volume is built for")
    header_length = FIRMWARE_VOLUME_HEADER.size + 2 * BLOCK_MAP_ENTRY.size
    header = bytearray(FIRMWARE_VOLUME_HEADER.pack(bytes(16), file_system, size, FVH_SIGNATURE, attributes,
                                                   header_length, 0, ext_offset, 0, FVH_REVISION))
    header += BLOCK_MAP_ENTRY.pack(size // block_size, block_size) + BLOCK_MAP_ENTRY.pack(0, 0)
    struct.pack_into("<H", header, _CHECKSUM_OFFSET, checksum16(header))
    return bytes(header)


def empty_volume(size, block_size, alignment=FILE_ALIGNMENT, name=None, erase_polarity=1,
                 attributes=FLASH_VOLUME_ATTRIBUTES):
    """An FFSv2 volume with no files; with `name`, its extended header in a pad file first."""
    attributes |= log2(alignment) << _ALIGNMENT_SHIFT
    if erase_polarity:
        attributes |= EFI_FVB2_ERASE_POLARITY
    start = align_up(len(volume_header(size, block_size, attributes)), FILE_ALIGNMENT)
    ext_offset = start + FFS_FILE_HEADER.size if name is not None else 0
    header = volume_header(size, block_size, attributes, ext_offset=ext_offset)
    volume = bytearray([0xFF if erase_polarity else 0x00]) * size
    volume[:len(header)] = header
    if name is not None:
        if len(name) != GUID_SIZE:
            raise PackagingError("a volume name is a GUID")
        ext = build_file(bytes(GUID_SIZE), EFI_FV_FILETYPE_FFS_PAD,
                         FIRMWARE_VOLUME_EXT_HEADER.pack(name, FIRMWARE_VOLUME_EXT_HEADER.size),
                         erase_polarity=erase_polarity)
        if start + len(ext) > size:
            raise PackagingError(f"volume size 0x{size:X} cannot hold its header")
        volume[start:start + len(ext)] = ext
    return bytes(volume)
