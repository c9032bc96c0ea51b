# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Sections of a firmware file: encoding the leaf sections a PEIM holds, and reading any section list,
encapsulating ones included (uncompressed, GUID-defined without processing, LZMA).

A section is a 4-byte header (24-bit size including the header, type) and its body; a size of 0xFFFFFF
means a 32-bit size follows (only in volumes of the FFSv3 file system). Sections start 4-byte aligned.
"""
import lzma
import struct
from dataclasses import dataclass, field

from .alignment import align_up
from .errors import PackagingError
from .guids import LZMA_SECTION_GUID

EFI_SECTION_COMPRESSION = 0x01
EFI_SECTION_GUID_DEFINED = 0x02
EFI_SECTION_PE32 = 0x10
EFI_SECTION_TE = 0x12
EFI_SECTION_VERSION = 0x14
EFI_SECTION_USER_INTERFACE = 0x15
EFI_SECTION_FIRMWARE_VOLUME_IMAGE = 0x17
EFI_SECTION_RAW = 0x19
EFI_SECTION_PEI_DEPEX = 0x1B

SECTION_ALIGNMENT = 4
MAX_SIZE_24 = 0xFFFFFF  # the largest size a 24-bit field holds; this value itself marks an extended header

COMMON_SECTION_HEADER = struct.Struct("<3sB")
assert COMMON_SECTION_HEADER.size == 4
COMMON_SECTION_HEADER2 = struct.Struct("<3sBI")
assert COMMON_SECTION_HEADER2.size == 8
COMPRESSION_FIELDS = struct.Struct("<IB")  # UncompressedLength, CompressionType
assert COMPRESSION_FIELDS.size == 5
GUID_DEFINED_FIELDS = struct.Struct("<16sHH")  # SectionDefinitionGuid, DataOffset, Attributes
assert GUID_DEFINED_FIELDS.size == 20
VERSION_FIELDS = struct.Struct("<H")  # BuildNumber, then the UCS-2 version string
assert VERSION_FIELDS.size == 2

EFI_NOT_COMPRESSED = 0x00
EFI_GUIDED_SECTION_PROCESSING_REQUIRED = 0x01

LZMA_HEADER_SIZE = 13  # properties byte, 32-bit dictionary size, 64-bit uncompressed size


def size24(value):
    return value.to_bytes(3, "little")


def section(section_type, body):
    """One section with a 4-byte header. Sizes that need more than 24 bits are refused."""
    size = COMMON_SECTION_HEADER.size + len(body)
    if size >= MAX_SIZE_24:
        raise PackagingError(
            f"a section of type 0x{section_type:02X} would be 0x{size:X} bytes: more than a 24-bit size holds")
    return COMMON_SECTION_HEADER.pack(size24(size), section_type) + bytes(body)


def ucs2z(text):
    """`text` as a NUL-terminated UCS-2 string: no characters beyond U+FFFF, and none of the surrogates, which
    UCS-2 does not have (and which stand for bytes of a command line that were not UTF-8)."""
    if any(ord(ch) > 0xFFFF or 0xD800 <= ord(ch) <= 0xDFFF for ch in text) or "\0" in text:
        raise PackagingError(f"{text!r} cannot be a UCS-2 string")
    return text.encode("utf-16-le") + b"\0\0"


def ui_section(name):
    return section(EFI_SECTION_USER_INTERFACE, ucs2z(name))


def version_section(version, build_number=0):
    if not 0 <= build_number <= 0xFFFF:
        raise PackagingError(f"build number {build_number} does not fit 16 bits")
    return section(EFI_SECTION_VERSION, VERSION_FIELDS.pack(build_number) + ucs2z(version))


def pad_section(size):
    """A RAW section of exactly `size` bytes (at least its header), zero-filled: it moves what follows."""
    if size < COMMON_SECTION_HEADER.size or size % SECTION_ALIGNMENT:
        raise PackagingError(f"a pad section cannot be {size} bytes")
    return section(EFI_SECTION_RAW, bytes(size - COMMON_SECTION_HEADER.size))


def join_sections(sections):
    """The sections one after another, each starting 4-byte aligned; zero bytes fill the gaps."""
    data = bytearray()
    for item in sections:
        data += bytes(align_up(len(data), SECTION_ALIGNMENT) - len(data))
        data += item
    return bytes(data)


@dataclass
class Section:
    """A parsed section. `offset` is where its header starts in the data given to parse_sections."""
    type: int
    offset: int
    header_size: int
    size: int
    body: bytes = field(repr=False)
    guid: bytes = None  # GUID-defined sections only
    children: list = field(default=None)  # sections inside an encapsulating one we could open

    @property
    def body_offset(self):
        return self.offset + self.header_size


def parse_sections(data, allow_large=True):
    """Every section in `data`, in order, with the sections inside encapsulating ones we can open."""
    sections = []
    offset = 0
    while True:
        offset = align_up(offset, SECTION_ALIGNMENT)
        if offset >= len(data):
            return sections
        sections.append(_parse_one(data, offset, allow_large))
        offset += sections[-1].size


def _parse_one(data, offset, allow_large):
    if offset + COMMON_SECTION_HEADER.size > len(data):
        raise PackagingError(f"section header at 0x{offset:X} is cut short")
    raw_size, section_type = COMMON_SECTION_HEADER.unpack_from(data, offset)
    size, header_size = int.from_bytes(raw_size, "little"), COMMON_SECTION_HEADER.size
    if size == MAX_SIZE_24:
        if not allow_large:
            raise PackagingError(f"section at 0x{offset:X} has an extended size, which FFSv2 does not allow")
        if offset + COMMON_SECTION_HEADER2.size > len(data):
            raise PackagingError(f"extended section header at 0x{offset:X} is cut short")
        size, header_size = COMMON_SECTION_HEADER2.unpack_from(data, offset)[2], COMMON_SECTION_HEADER2.size
    if size < header_size or offset + size > len(data):
        raise PackagingError(
            f"section of type 0x{section_type:02X} at 0x{offset:X} has size 0x{size:X}, which its container "
            f"(0x{len(data):X} bytes) cannot hold")
    item = Section(section_type, offset, header_size, size, bytes(data[offset + header_size:offset + size]))
    _open_encapsulation(item, allow_large)
    return item


def _open_encapsulation(item, allow_large):
    if item.type == EFI_SECTION_COMPRESSION:
        if len(item.body) < COMPRESSION_FIELDS.size:
            raise PackagingError(f"compression section at 0x{item.offset:X} is cut short")
        length, kind = COMPRESSION_FIELDS.unpack_from(item.body)
        item.header_size += COMPRESSION_FIELDS.size
        item.body = item.body[COMPRESSION_FIELDS.size:]
        if kind == EFI_NOT_COMPRESSED:
            item.children = parse_sections(item.body[:length], allow_large)
    elif item.type == EFI_SECTION_GUID_DEFINED:
        if len(item.body) < GUID_DEFINED_FIELDS.size:
            raise PackagingError(f"GUID-defined section at 0x{item.offset:X} is cut short")
        item.guid, data_offset, attributes = GUID_DEFINED_FIELDS.unpack_from(item.body)
        if not COMMON_SECTION_HEADER.size + GUID_DEFINED_FIELDS.size <= data_offset <= item.size:
            raise PackagingError(f"GUID-defined section at 0x{item.offset:X} has a bad data offset 0x{data_offset:X}")
        item.body = item.body[data_offset - item.header_size:]
        item.header_size = data_offset
        if item.guid == LZMA_SECTION_GUID:
            item.children = parse_sections(lzma_decompress(item.body, item.offset), allow_large)
        elif not attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED:
            item.children = parse_sections(item.body, allow_large)


def lzma_decompress(data, offset=0):
    """The LZMA payload of a GUID-defined section (13-byte header with the real size, then the stream)."""
    try:
        return lzma.decompress(data, format=lzma.FORMAT_ALONE)
    except lzma.LZMAError as error:
        raise PackagingError(f"LZMA section at 0x{offset:X} does not decompress: {error}") from None
