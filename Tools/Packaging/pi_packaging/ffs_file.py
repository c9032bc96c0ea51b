# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Firmware files: the 24-byte header (32 with a 64-bit size), its two checksums, state bits and attributes.

- Header checksum: makes the header's 8-bit sum zero, with the state byte and the data checksum counted as 0.
- Data checksum: with FFS_ATTRIB_CHECKSUM, makes the 8-bit sum of the data (all bytes after the header) zero;
  without it, the fixed value 0xAA.
- State: bits set as a file is written, HEADER_CONSTRUCTION, HEADER_VALID, DATA_VALID; in a volume of erase
  polarity 1 each is stored inverted (a finished file reads 0xF8).
- Data alignment: the attribute bits give the alignment of the file's data, relative to the volume start.
"""
import struct
from dataclasses import dataclass, field

from .alignment import is_power_of_two
from .checksums import checksum8, sum8
from .errors import PackagingError
from .guids import GUID_SIZE, guid_text
from .sections import MAX_SIZE_24, size24

EFI_FV_FILETYPE_RAW = 0x01
EFI_FV_FILETYPE_FREEFORM = 0x02
EFI_FV_FILETYPE_PEI_CORE = 0x04
EFI_FV_FILETYPE_PEIM = 0x06
EFI_FV_FILETYPE_DRIVER = 0x07
EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE = 0x0B
EFI_FV_FILETYPE_FFS_PAD = 0xF0
# File types whose data is a list of sections.
SECTIONED_FILE_TYPES = range(EFI_FV_FILETYPE_FREEFORM, 0x10)

FFS_ATTRIB_LARGE_FILE = 0x01
FFS_ATTRIB_DATA_ALIGNMENT_2 = 0x02
FFS_ATTRIB_FIXED = 0x04
FFS_ATTRIB_DATA_ALIGNMENT = 0x38
FFS_ATTRIB_CHECKSUM = 0x40
_ALIGNMENT_SHIFT = 3

EFI_FILE_HEADER_CONSTRUCTION = 0x01
EFI_FILE_HEADER_VALID = 0x02
EFI_FILE_DATA_VALID = 0x04
EFI_FILE_MARKED_FOR_UPDATE = 0x08
EFI_FILE_DELETED = 0x10
EFI_FILE_HEADER_INVALID = 0x20
FILE_WRITTEN = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID

FFS_FIXED_CHECKSUM = 0xAA
FILE_ALIGNMENT = 8  # each file header starts 8-byte aligned in its volume

# Name, IntegrityCheck.Header, IntegrityCheck.File, Type, Attributes, Size, State [, ExtendedSize]
FFS_FILE_HEADER = struct.Struct("<16sBBBB3sB")
assert FFS_FILE_HEADER.size == 24
FFS_FILE_HEADER2 = struct.Struct("<16sBBBB3sBQ")
assert FFS_FILE_HEADER2.size == 32
_HEADER_CHECKSUM_OFFSET = GUID_SIZE
_FILE_CHECKSUM_OFFSET = GUID_SIZE + 1
_STATE_OFFSET = 23

# The data alignments the three attribute bits encode, without and with FFS_ATTRIB_DATA_ALIGNMENT_2.
DATA_ALIGNMENTS = (1, 16, 128, 512, 1024, 4 * 1024, 32 * 1024, 64 * 1024)
DATA_ALIGNMENTS_2 = tuple(128 * 1024 << n for n in range(8))


def alignment_attributes(alignment):
    """The attribute bits of the smallest data alignment that is a multiple of `alignment`."""
    if not is_power_of_two(alignment):
        raise PackagingError(f"alignment 0x{alignment:X} is not a power of two")
    for table, extra in ((DATA_ALIGNMENTS, 0), (DATA_ALIGNMENTS_2, FFS_ATTRIB_DATA_ALIGNMENT_2)):
        for index, value in enumerate(table):
            if value >= alignment:
                return extra | index << _ALIGNMENT_SHIFT
    raise PackagingError(f"no file data alignment reaches 0x{alignment:X} bytes")


def data_alignment(attributes):
    table = DATA_ALIGNMENTS_2 if attributes & FFS_ATTRIB_DATA_ALIGNMENT_2 else DATA_ALIGNMENTS
    return table[(attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> _ALIGNMENT_SHIFT]


def stored_state(state, erase_polarity):
    """The state byte as a volume of that erase polarity stores it."""
    return (~state & 0xFF) if erase_polarity else state


def build_file(name, file_type, data, attributes=0, erase_polarity=1, large=False):
    """A whole firmware file. `attributes` may carry the data alignment and FFS_ATTRIB_CHECKSUM."""
    if large:
        size = FFS_FILE_HEADER2.size + len(data)
        header = FFS_FILE_HEADER2.pack(name, 0, 0, file_type, attributes | FFS_ATTRIB_LARGE_FILE, size24(0), 0, size)
    else:
        size = FFS_FILE_HEADER.size + len(data)
        if size > MAX_SIZE_24:
            raise PackagingError(f"the file would be 0x{size:X} bytes: more than a 24-bit size holds")
        header = FFS_FILE_HEADER.pack(name, 0, 0, file_type, attributes, size24(size), 0)
    return seal(bytearray(header + bytes(data)), erase_polarity)


def seal(file, erase_polarity):
    """Sets both checksums and the finished state of the file in the bytearray `file`; returns it as bytes."""
    header_size = FFS_FILE_HEADER2.size if file[GUID_SIZE + 3] & FFS_ATTRIB_LARGE_FILE else FFS_FILE_HEADER.size
    file[_HEADER_CHECKSUM_OFFSET] = file[_FILE_CHECKSUM_OFFSET] = file[_STATE_OFFSET] = 0
    file[_HEADER_CHECKSUM_OFFSET] = checksum8(file[:header_size])
    if file[GUID_SIZE + 3] & FFS_ATTRIB_CHECKSUM:
        file[_FILE_CHECKSUM_OFFSET] = checksum8(file[header_size:])
    else:
        file[_FILE_CHECKSUM_OFFSET] = FFS_FIXED_CHECKSUM
    file[_STATE_OFFSET] = stored_state(FILE_WRITTEN, erase_polarity)
    return bytes(file)


def pad_file(size, erase_polarity=1):
    """A pad file of exactly `size` bytes; its data reads as erased."""
    erased = 0xFF if erase_polarity else 0x00
    return build_file(bytes(GUID_SIZE), EFI_FV_FILETYPE_FFS_PAD,
                      bytes([erased]) * (size - FFS_FILE_HEADER.size), erase_polarity=erase_polarity)


@dataclass
class FfsFile:
    """A parsed, checked firmware file. `data` is everything after the header."""
    name: bytes
    type: int
    attributes: int
    state: int  # with erase polarity taken out: FILE_WRITTEN for a finished file
    header_size: int
    size: int
    data: bytes = field(repr=False)
    offset: int = 0  # in its volume, when it came from one

    @property
    def alignment(self):
        return data_alignment(self.attributes)

    @property
    def name_text(self):
        return guid_text(self.name)


def parse_file(data, erase_polarity=1, offset=0, allow_large=True):
    """The file whose header starts at data[offset]; refuses a cut, unfinished or corrupted one."""
    if offset + FFS_FILE_HEADER.size > len(data):
        raise PackagingError(f"file header at 0x{offset:X} is cut short")
    name, _, file_checksum, file_type, attributes, raw_size, state = FFS_FILE_HEADER.unpack_from(data, offset)
    where = f"file {guid_text(name)} at 0x{offset:X}"
    header_size, size = FFS_FILE_HEADER.size, int.from_bytes(raw_size, "little")
    if attributes & FFS_ATTRIB_LARGE_FILE:
        if not allow_large:
            raise PackagingError(f"{where} is a large file, which FFSv2 does not allow")
        if offset + FFS_FILE_HEADER2.size > len(data):
            raise PackagingError(f"{where}: its large header is cut short")
        header_size, size = FFS_FILE_HEADER2.size, FFS_FILE_HEADER2.unpack_from(data, offset)[7]
    state = stored_state(state, erase_polarity)
    if state & FILE_WRITTEN != FILE_WRITTEN or state & EFI_FILE_HEADER_INVALID:
        raise PackagingError(f"{where} is not a finished file: state bits 0x{state:02X}")
    if size < header_size or offset + size > len(data):
        raise PackagingError(f"{where} has size 0x{size:X}, which the 0x{len(data) - offset:X} bytes there cannot hold")
    header = bytearray(data[offset:offset + header_size])
    header[_FILE_CHECKSUM_OFFSET] = header[_STATE_OFFSET] = 0
    if sum8(header):
        raise PackagingError(f"{where} has a bad header checksum")
    body = bytes(data[offset + header_size:offset + size])
    expected = checksum8(body) if attributes & FFS_ATTRIB_CHECKSUM else FFS_FIXED_CHECKSUM
    if file_checksum != expected:
        raise PackagingError(f"{where} has a bad data checksum: 0x{file_checksum:02X}, the data needs 0x{expected:02X}")
    return FfsFile(name, file_type, attributes, state, header_size, size, body, offset)
