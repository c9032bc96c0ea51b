# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Base relocations of an IA-32 image: reading the blocks, applying a new image base, writing blocks.

The directory is a run of blocks, each a page RVA, the block's size, then 16-bit entries (type in the top
four bits, offset in the page below). IA-32 code has only HIGHLOW entries; ABSOLUTE entries pad a block.
"""
import struct

from .errors import PackagingError

IMAGE_REL_BASED_ABSOLUTE = 0
IMAGE_REL_BASED_HIGHLOW = 3

_BLOCK_HEADER = struct.Struct("<II")
assert _BLOCK_HEADER.size == 8
_ENTRY = struct.Struct("<H")
assert _ENTRY.size == 2
_PAGE = 0x1000
_WORD = struct.Struct("<I")


def relocation_sites(directory):
    """The RVAs of the 32-bit words that the relocation directory bytes fix up, in their order."""
    sites = []
    offset = 0
    while offset < len(directory):
        if offset + _BLOCK_HEADER.size > len(directory):
            raise PackagingError(f"relocation block at 0x{offset:X} is cut short")
        page, size = _BLOCK_HEADER.unpack_from(directory, offset)
        if size < _BLOCK_HEADER.size or size % 2 or offset + size > len(directory):
            raise PackagingError(f"relocation block at 0x{offset:X} has a bad size 0x{size:X}")
        for entry_offset in range(offset + _BLOCK_HEADER.size, offset + size, _ENTRY.size):
            (entry,) = _ENTRY.unpack_from(directory, entry_offset)
            kind, rva = entry >> 12, page + (entry & 0xFFF)
            if kind == IMAGE_REL_BASED_ABSOLUTE:
                continue
            if kind != IMAGE_REL_BASED_HIGHLOW:
                raise PackagingError(
                    f"relocation of type {kind} at RVA 0x{rva:X}: an IA-32 image has only HIGHLOW ones")
            sites.append(rva)
        offset += size
    return sites


def apply_relocations(image, sites, delta, first_rva=0):
    """Adds `delta` to each relocated word of `image` (a bytearray whose byte 0 is at RVA `first_rva`)."""
    for rva in sites:
        offset = rva - first_rva
        if not 0 <= offset <= len(image) - _WORD.size:
            raise PackagingError(f"relocation at RVA 0x{rva:X} lies outside the stored image")
        (word,) = _WORD.unpack_from(image, offset)
        _WORD.pack_into(image, offset, (word + delta) & 0xFFFFFFFF)


def relocation_blocks(sites):
    """Blocks for the given HIGHLOW sites, one per page in RVA order, each padded to 4 bytes."""
    directory = bytearray()
    pages = sorted({rva & ~(_PAGE - 1) for rva in sites})
    for page in pages:
        entries = [IMAGE_REL_BASED_HIGHLOW << 12 | (rva - page) for rva in sorted(sites) if rva & ~(_PAGE - 1) == page]
        if len(entries) % 2:
            entries.append(IMAGE_REL_BASED_ABSOLUTE << 12)
        directory += _BLOCK_HEADER.pack(page, _BLOCK_HEADER.size + _ENTRY.size * len(entries))
        directory += struct.pack(f"<{len(entries)}H", *entries)
    return bytes(directory)
