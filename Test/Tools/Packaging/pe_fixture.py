# SPDX-License-Identifier: BSD-2-Clause-Patent
"""A small IA-32 PE32 image made in the tests, with knobs for the faults the packaging must refuse.

Layout (all alignments 32): headers to 0x200, .text at 0x200 (0x40 bytes, four absolute addresses of its own
words at 0x200, 0x208, 0x210 and 0x21C, other words plain data), .reloc at 0x240 listing them.
With align=0x1000 (an SMM driver's alignment) the same, each section on its own page: .text at 0x1000, its
relocated words at 0x1000, 0x1008, 0x1010 and 0x101C, .reloc at 0x2000 (layout(align) gives the places).
"""
import struct

ALIGN = 0x20
TEXT_RVA, TEXT_SIZE = 0x200, 0x40
RELOC_RVA = 0x240
SITES = (0x200, 0x208, 0x210, 0x21C)
PLAIN_WORD = 0x12345678  # a word no relocation touches, at 0x204
BASE = 0x00800000

_DOS = struct.Struct("<2s58xI")  # e_magic, e_lfanew
_FILE_HEADER = struct.Struct("<4sHHIIIHH")  # "PE\0\0", Machine, NumberOfSections, ..., Characteristics
_OPTIONAL = struct.Struct("<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII")
_SECTION = struct.Struct("<8sIIIIIIHHI")
assert (_DOS.size, _FILE_HEADER.size, _OPTIONAL.size, _SECTION.size) == (64, 24, 96, 40)


def _up(value, align):
    return (value + align - 1) // align * align


def layout(align=ALIGN):
    """(.text RVA, .reloc RVA, relocated word RVAs) of the image made with that alignment."""
    text = _up(TEXT_RVA, align)
    return text, text + _up(TEXT_SIZE, align), tuple(text + site - TEXT_RVA for site in SITES)


def reloc_directory(sites):
    entries = [0x3000 | (rva & 0xFFF) for rva in sites]
    if len(entries) % 2:
        entries.append(0)
    return struct.pack("<II", sites[0] & ~0xFFF, 8 + 2 * len(entries)) + struct.pack(f"<{len(entries)}H", *entries)


def make_pe32(base=BASE, machine=0x14C, magic=0x10B, relocations=True, text_raw=None, text_virtual_size=TEXT_SIZE,
              checksum=0, reloc_entries=None, align=ALIGN, text_characteristics=0x60000020, text_raw_size=None,
              number_of_sections=2, entry_point=None, section_alignment=None, characteristics=None, subsystem=11,
              size_of_image=None, text_header_rva=None):
    """The image; `characteristics` (the file header's) defaults to executable, with or without RELOCS_STRIPPED
    as `relocations` says; `section_alignment`, `size_of_image` and `text_header_rva` (.text's VirtualAddress)
    are the fields' values, the layout keeping `align`."""
    text_rva, reloc_rva, sites = layout(align)
    text_raw = text_rva if text_raw is None else text_raw
    text_raw_size = _up(TEXT_SIZE, align) if text_raw_size is None else text_raw_size
    entry_point = text_rva if entry_point is None else entry_point
    section_alignment = align if section_alignment is None else section_alignment
    if characteristics is None:
        characteristics = 0x102 if relocations else 0x103
    relocs = reloc_entries if reloc_entries is not None else reloc_directory(sites)
    reloc_size = _up(len(relocs), align)
    stored_size = reloc_rva + reloc_size
    size_of_image = stored_size if size_of_image is None else size_of_image
    image = bytearray(stored_size)
    _DOS.pack_into(image, 0, b"MZ", 0x40)
    _FILE_HEADER.pack_into(image, 0x40, b"PE\0\0", machine, number_of_sections, 0, 0, 0, 0xE0, characteristics)
    directories = [0] * 32
    if relocations:
        directories[10], directories[11] = reloc_rva, len(relocs)
    optional = _OPTIONAL.pack(magic, 14, 0, TEXT_SIZE, reloc_size, 0, entry_point, text_rva, 0, base, section_alignment,
                              align,
                              6, 0, 0, 0, 6, 0, 0, size_of_image, text_rva, checksum, subsystem, 0, 0x100000, 0x1000,
                              0x100000, 0x1000, 0, 16)
    image[0x58:0x58 + len(optional)] = optional
    struct.pack_into("<32I", image, 0x58 + len(optional), *directories)
    section_headers = 0x58 + 0xE0
    _SECTION.pack_into(image, section_headers, b".text", text_virtual_size,
                       text_rva if text_header_rva is None else text_header_rva, text_raw_size, text_raw,
                       0, 0, 0, 0, text_characteristics)
    _SECTION.pack_into(image, section_headers + _SECTION.size, b".reloc", len(relocs), reloc_rva, reloc_size,
                       reloc_rva, 0, 0, 0, 0, 0x42000040)
    for rva in range(text_rva, text_rva + TEXT_SIZE, 4):
        struct.pack_into("<I", image, rva, base + rva if rva in sites else PLAIN_WORD)
    if relocations:
        image[reloc_rva:reloc_rva + len(relocs)] = relocs
    return bytes(image)


def word(image, offset):
    return struct.unpack_from("<I", image, offset)[0]
