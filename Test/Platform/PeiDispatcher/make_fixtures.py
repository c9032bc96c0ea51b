#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Writes the PEI dispatcher's test volumes and images into OUTDIR: make_fixtures.py OUTDIR.

Every volume is built by the project's packaging library. A broken variant is a built one with one field
changed; where the case needs the rest sound, the library's own checksum code seals it again, so only the
named fault is left. All volumes run at FIXTURE_BASE (the host tests pass that address for them).
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(ROOT, "Tools", "Packaging"))
sys.path.insert(0, os.path.join(ROOT, "Test", "Tools", "Packaging"))

from pe_fixture import make_pe32  # noqa: E402
from pi_packaging import (PackagingError, Pe32Image, TeImage, build_file, build_peim_file, build_volume,  # noqa: E402
                          guid_bytes, guid_from_header, insert_file, parse_file, parse_sections, parse_volume,
                          place_file, variants)
from pi_packaging.checksums import checksum16  # noqa: E402
from pi_packaging.ffs_file import (EFI_FILE_DELETED, EFI_FILE_HEADER_CONSTRUCTION,  # noqa: E402
                                   EFI_FILE_HEADER_INVALID, EFI_FILE_HEADER_VALID, EFI_FILE_MARKED_FOR_UPDATE,
                                   EFI_FV_FILETYPE_FFS_PAD, EFI_FV_FILETYPE_RAW, FFS_ATTRIB_CHECKSUM,
                                   FFS_FILE_HEADER, FILE_ALIGNMENT, FILE_WRITTEN, seal, stored_state)
from pi_packaging.guids import FFS_V3_GUID  # noqa: E402
from pi_packaging.sections import EFI_SECTION_PE32, EFI_SECTION_PEI_DEPEX, EFI_SECTION_RAW, EFI_SECTION_TE  # noqa: E402
from pi_packaging.volume import empty_volume  # noqa: E402

# Keep in step with DispatcherFixtures.h.
FIXTURE_BASE = 0xFFFE0000
IMAGE_BASE = 0xFFFE1000  # where image.pe32 is linked, and image.te (its TE form)
VOLUME_SIZE, BLOCK_SIZE = 0x1000, 0x200
PEIM = guid_bytes("6E1B3C52-8F0A-4D7E-B2C4-19A5F0D3E871")
EARLY = guid_bytes("0C7D2E94-5B3A-4F18-A6D0-7E2B9C41F563")
LATE = guid_bytes("A41F6D08-3C2E-4B97-8D15-F0E6C3B2A974")
EARLY_PPI = guid_bytes("5D92C7A3-1E4F-4B68-9C0D-3A7B6E2F1D84")  # what the tests install when EARLY runs
RAW_FILE = guid_bytes("B7E3A1C5-9D2F-4E60-8B14-C5A3F7E9D026")
STAND_IN_NAME = guid_bytes("D93A5E17-0B4C-4F82-A1E6-3C7D9B2F5E08")  # a second copy is placed under it, then renamed
VOLUME_NAME = guid_bytes("2F8E4B1D-7A3C-4D59-A0E6-B9C2D5F1E347")
MASTER_BOOT_MODE = guid_from_header(os.path.join(ROOT, "Include", "Guid", "MasterBootModePpi.h"),
                                    "EFI_PEI_MASTER_BOOT_MODE_PPI_GUID")

# Volume header fields (offsets in EFI_FIRMWARE_VOLUME_HEADER) and file header fields (EFI_FFS_FILE_HEADER).
FV_FILE_SYSTEM, FV_LENGTH, FV_SIGNATURE, FV_HEADER_LENGTH, FV_CHECKSUM, FV_EXT_HEADER_OFFSET = 16, 32, 40, 48, 50, 52
EXT_HEADER_SIZE_FIELD, EXT_HEADER_SIZE = 16, 20  # in EFI_FIRMWARE_VOLUME_EXT_HEADER
FV_REVISION, FV_BLOCK_MAP = 55, 56
FILE_HEADER_CHECKSUM, FILE_DATA_CHECKSUM, FILE_TYPE, FILE_ATTRIBUTES, FILE_SIZE, FILE_STATE = 16, 17, 18, 19, 20, 23
EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER = 0x08
# File states as bits are set over a file's life (erase polarity 0 notation; the highest set bit decides).
MARKED = FILE_WRITTEN | EFI_FILE_MARKED_FOR_UPDATE
DELETED_AFTER_UPDATE = MARKED | EFI_FILE_DELETED
DELETED = FILE_WRITTEN | EFI_FILE_DELETED
DATA_NOT_WRITTEN = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID
HEADER_INVALID = DELETED | EFI_FILE_HEADER_INVALID  # the deleted bit is set too: the highest bit decides
RESERVED_BIT = FILE_WRITTEN | 0x40


def image():
    return Pe32Image(make_pe32())


def te_image():
    return TeImage.from_pe32(image())


def volume(files, name=None, size=VOLUME_SIZE):
    data, offsets = build_volume(files, size, BLOCK_SIZE, FIXTURE_BASE, name)
    return bytearray(data), offsets


def reseal_volume(data):
    header_length = struct.unpack_from("<H", data, FV_HEADER_LENGTH)[0]
    struct.pack_into("<H", data, FV_CHECKSUM, 0)
    struct.pack_into("<H", data, FV_CHECKSUM, checksum16(data[:header_length]))
    return data


def with_block_map(data, entries, terminated=True, fv_length=None):
    """The volume header given these block-map entries (and an entry of zeros after them when `terminated`), the
    header length that holds them, and `fv_length` when given; resealed."""
    data = bytearray(data)
    for index, entry in enumerate(entries + [(0, 0)] * terminated):
        struct.pack_into("<II", data, FV_BLOCK_MAP + 8 * index, *entry)
    struct.pack_into("<H", data, FV_HEADER_LENGTH, FV_BLOCK_MAP + 8 * (len(entries) + terminated))
    if fv_length is not None:
        struct.pack_into("<Q", data, FV_LENGTH, fv_length)
    return reseal_volume(data)


def with_ext_header(data, offset, size):
    """The volume header pointing at an extended header at `offset` whose size field says `size`; resealed."""
    data = bytearray(data)
    struct.pack_into("<H", data, FV_EXT_HEADER_OFFSET, offset)
    if offset + EXT_HEADER_SIZE <= len(data):
        struct.pack_into("<I", data, offset + EXT_HEADER_SIZE_FIELD, size)
    return reseal_volume(data)


def file_at(data, offset):
    size = int.from_bytes(data[offset + FILE_SIZE:offset + FILE_SIZE + 3], "little")
    return bytearray(data[offset:offset + size])


def change_file(data, offset, change, erase_polarity=1):
    """Applies change(file bytearray) to the file at offset, then seals its checksums again."""
    file = file_at(data, offset)
    length = len(file)
    change(file)
    data[offset:offset + length] = seal(file, erase_polarity)
    return data


def with_state(data, offset, state, erase_polarity=1):
    """The file at offset given `state`, as the erase polarity stores it; the header checksum leaves it out."""
    data[offset + FILE_STATE] = stored_state(state, erase_polarity)
    return data


def flip_last_byte(data, offset):
    """One bit flipped in the last byte of the file at offset: its data checksum no longer fits."""
    data[offset + len(file_at(data, offset)) - 1] ^= 0x01
    return data


def copies(peim, count, erase_polarity=1):
    """`count` data-valid copies of `peim` in one volume of that erase polarity, each rebased for its place, and
    their offsets. The library refuses to insert a name twice, so the later ones go in under stand-in names and
    are renamed afterwards."""
    files = [peim]
    for number in range(1, count):
        other = bytearray(peim)
        other[:16] = STAND_IN_NAME[:15] + bytes([number])
        files.append(seal(other, 1))
    data = empty_volume(VOLUME_SIZE, BLOCK_SIZE, max([FILE_ALIGNMENT] + [parse_file(f).alignment for f in files]),
                        erase_polarity=erase_polarity)
    offsets = []
    for file in files:
        data, offset = insert_file(data, file, FIXTURE_BASE)
        offsets.append(offset)
    data = bytearray(data)

    def rename(file):
        file[:16] = peim[:16]
    for offset in offsets[1:]:
        change_file(data, offset, rename, erase_polarity)
    return data, offsets


def two_copies(peim, first_state, second_state):
    """Two copies of `peim` in one volume, in the given states."""
    data, (first, second) = copies(peim, 2)
    return with_state(with_state(data, first, first_state), second, second_state)


def section_of(file, section_type):
    return next(s for s in parse_sections(bytes(file[FFS_FILE_HEADER.size:])) if s.type == section_type)


def retype_section(section_type, new_type):
    def change(file):
        file[FFS_FILE_HEADER.size + section_of(file, section_type).offset + 3] = new_type
    return change


# Image header fields: (offset from a header's start, struct layout). A PE32 image's file header lies 4 bytes past
# e_lfanew, its optional header after it and its section table after that; a TE image's section table follows
# its 40-byte header.
PE_NUMBER_OF_SECTIONS, PE_OPTIONAL_HEADER_SIZE = (2, "<H"), (16, "<H")
PE_ENTRY_POINT, PE_SECTION_ALIGNMENT, PE_SIZE_OF_IMAGE = (16, "<I"), (32, "<I"), (56, "<I")
TE_NUMBER_OF_SECTIONS, TE_STRIPPED_SIZE, TE_ENTRY_POINT, TE_HEADER_SIZE = (4, "<B"), (6, "<H"), (8, "<I"), 40
SECTION_HEADER_SIZE = 40
SECTION_VIRTUAL_SIZE, SECTION_RVA, SECTION_RAW_SIZE, SECTION_RAW = (8, "<I"), (12, "<I"), (16, "<I"), (20, "<I")
SECTION_CHARACTERISTICS = (36, "<I")
WRITABLE_CODE, UNINITIALISED, WRITABLE_DATA = 0xE0000020, 0x60000080, 0xC0000040
IN_PLACE_REFUSALS = "in_place_refusals.txt"
IN_PLACE_PAIRS = "in_place_pairs.txt"


class ImageFields:
    """Writes header fields of the image `image` (a bytearray): file(), optional() and section(n, ...) for PE32,
    te() and section(n, ...) for TE."""

    def __init__(self, image, form):
        self.image = image
        self.te_form = form == EFI_SECTION_TE
        if self.te_form:
            self.sections = TE_HEADER_SIZE
            return
        self.file_header = struct.unpack_from("<I", image, 0x3C)[0] + 4
        self.optional_header = self.file_header + 20
        self.sections = self.optional_header + self._read(self.file_header, PE_OPTIONAL_HEADER_SIZE)

    def _read(self, at, field):
        return struct.unpack_from(field[1], self.image, at + field[0])[0]

    def _write(self, at, field, value):
        struct.pack_into(field[1], self.image, at + field[0], value)

    def file(self, field, value):
        self._write(self.file_header, field, value)

    def optional(self, field, value):
        self._write(self.optional_header, field, value)

    def te(self, field, value):
        self._write(0, field, value)

    def section(self, number, field, value):
        self._write(self.sections + SECTION_HEADER_SIZE * (number - 1), field, value)

    def read_section(self, number, field):
        return self._read(self.sections + SECTION_HEADER_SIZE * (number - 1), field)

    def entry_point(self, value):
        if self.te_form:
            self.te(TE_ENTRY_POINT, value)
        else:
            self.optional(PE_ENTRY_POINT, value)


def with_image_changed(volume_bytes, offset, form, change):
    """The volume with change(ImageFields) applied to the image of the file at offset, checksums resealed: the
    packaging itself would no longer put such an image in a volume."""
    def change_image(file):
        image = section_of(file, form)
        start = FFS_FILE_HEADER.size + image.body_offset
        body = bytearray(file[start:start + len(image.body)])
        change(ImageFields(body, form))
        file[start:start + len(body)] = body
    return change_file(bytearray(volume_bytes), offset, change_image)


def in_place_breaks():
    """{fixture name: (image form, change)}: images that cannot run in place, one rule broken or several (the
    rule tried first is named), and an empty section that neither side counts."""
    pe32, te = EFI_SECTION_PE32, EFI_SECTION_TE

    def rva_order(fields):  # section 1 moved after the start of section 2, over its end
        for field, value in ((SECTION_RVA, 0x250), (SECTION_RAW, 0x250), (SECTION_RAW_SIZE, 0x10),
                             (SECTION_VIRTUAL_SIZE, 0x10)):
            fields.section(1, field, value)

    def empty_section(fields):  # a third header, in the headers' padding: no bytes, inside section 1, writable
        if fields.te_form:
            fields.te(TE_NUMBER_OF_SECTIONS, 3)
        else:
            fields.file(PE_NUMBER_OF_SECTIONS, 3)
        for field, value in ((SECTION_RVA, 0x210), (SECTION_RAW, 0x1000), (SECTION_CHARACTERISTICS, 0xC0000080)):
            fields.section(3, field, value)

    def both(*changes):
        return lambda fields: [change(fields) for change in changes]

    def writable_unsized(fields):
        fields.section(2, SECTION_VIRTUAL_SIZE, 0)
        fields.section(2, SECTION_CHARACTERISTICS, WRITABLE_DATA)

    def same_rva(fields):
        for field, value in ((SECTION_RVA, 0x240), (SECTION_RAW, 0x240), (SECTION_RAW_SIZE, 0x20),
                             (SECTION_VIRTUAL_SIZE, 0x20)):
            fields.section(1, field, value)

    no_sections = lambda fields: fields.file(PE_NUMBER_OF_SECTIONS, 0)  # noqa: E731
    alignment_0 = lambda fields: fields.optional(PE_SECTION_ALIGNMENT, 0)  # noqa: E731
    writable = lambda fields: fields.section(1, SECTION_CHARACTERISTICS, WRITABLE_CODE)  # noqa: E731
    overlap = lambda fields: fields.section(1, SECTION_RAW_SIZE, 0x60)  # noqa: E731
    return {
        "in_place_no_sections.fv": (pe32, no_sections),
        "in_place_alignment_0.fv": (pe32, alignment_0),
        "in_place_alignment_48.fv": (pe32, lambda fields: fields.optional(PE_SECTION_ALIGNMENT, 0x30)),
        "in_place_writable.fv": (pe32, writable),
        "in_place_uninitialised.fv": (pe32, lambda fields: fields.section(1, SECTION_CHARACTERISTICS, UNINITIALISED)),
        "in_place_overlap.fv": (pe32, overlap),
        "in_place_overlap_rva_order.fv": (pe32, rva_order),
        "in_place_no_sections_alignment_0.fv": (pe32, both(no_sections, alignment_0)),
        "in_place_alignment_0_image_size.fv": (pe32, both(alignment_0,
                                                         lambda fields: fields.optional(PE_SIZE_OF_IMAGE, 0x1000))),
        "in_place_overlap_writable.fv": (pe32, both(overlap,
                                                   lambda fields: fields.section(2, SECTION_CHARACTERISTICS,
                                                                                 WRITABLE_DATA))),
        "in_place_writable_zero_fill.fv": (pe32, both(writable,
                                                          lambda fields: fields.section(2, SECTION_VIRTUAL_SIZE, 0x40))),
        "in_place_empty_section.fv": (pe32, empty_section),
        "in_place_te_no_sections.fv": (te, lambda fields: fields.te(TE_NUMBER_OF_SECTIONS, 0)),
        "in_place_te_writable.fv": (te, writable),
        "in_place_te_overlap.fv": (te, overlap),
        "in_place_te_empty_section.fv": (te, empty_section),
        # Section 2 needs nothing in memory but stores writable bytes: it is no empty section.
        "in_place_writable_nothing_in_memory.fv": (pe32, writable_unsized),
        "in_place_te_writable_nothing_in_memory.fv": (te, writable_unsized),
        # Section 1 moved onto section 2's RVA: equal RVAs go in table order, so section 2 is named.
        "in_place_overlap_same_rva.fv": (pe32, same_rva),
        "in_place_te_overlap_same_rva.fv": (te, same_rva),
    }


# The in-place rules in the order InPlaceImageRules.h gives: the image-wide ones, then section by section the
# four per-section ones (all four for one section before the next), then the overlap and the entry point.
IMAGE_RULES = ("NO_SECTIONS", "SECTION_ALIGNMENT", "IMAGE_SIZE", "TE_STRIPPED_SIZE")
PER_SECTION_RULES = ("SECTION_NOT_IN_PLACE", "SECTION_VIRTUAL_SIZE", "SECTION_EXTENT", "SECTION_WRITABLE")
LAST_RULES = ("SECTION_OVERLAP", "ENTRY_POINT")


def rule_rank(rule, section):
    """Where a broken rule comes in that order; of an image's broken rules, the first is named."""
    if rule in PER_SECTION_RULES:
        return (1, section, PER_SECTION_RULES.index(rule))
    return (0, IMAGE_RULES.index(rule)) if rule in IMAGE_RULES else (2, LAST_RULES.index(rule))


def rule_breaks():
    """[(short name, change, {form: (rule broken, section named or 0)})]: each breaks one in-place rule of the
    fixture image and keeps every other, so that any two apply together. They are applied in this order, the
    ones that set a section's place before the ones that move it."""
    pe32, te = EFI_SECTION_PE32, EFI_SECTION_TE

    def into_headers(fields):  # section 1 starts a byte before the table's end and still holds the entry point
        for field, value in ((SECTION_RVA, 0x187), (SECTION_RAW, 0x187), (SECTION_RAW_SIZE, 0xB9)):
            fields.section(1, field, value)

    def stored_early(number):  # stored 0x10 bytes before where it runs, its stored end kept
        def change(fields):
            fields.section(number, SECTION_RAW, fields.read_section(number, SECTION_RAW) - 0x10)
            fields.section(number, SECTION_RAW_SIZE, fields.read_section(number, SECTION_RAW_SIZE) + 0x10)
        return change

    def zero_fill(number):  # one byte more in memory than stored
        return lambda fields: fields.section(number, SECTION_VIRTUAL_SIZE,
                                             fields.read_section(number, SECTION_RAW_SIZE) + 1)

    def writable(number):
        return lambda fields: fields.section(number, SECTION_CHARACTERISTICS, WRITABLE_DATA)

    def over_section_2(fields):  # section 1's stored bytes run one byte on, into section 2's
        fields.section(1, SECTION_RAW_SIZE, fields.read_section(1, SECTION_RAW_SIZE) + 1)

    def no_sections(fields):
        if fields.te_form:
            fields.te(TE_NUMBER_OF_SECTIONS, 0)
        else:
            fields.file(PE_NUMBER_OF_SECTIONS, 0)

    both = (pe32, te)
    # A TE image's sections end where its stored bytes do: section 2 run past them breaks the stripped-size rule.
    # Section 2 stored elsewhere would move the PE32 relocations the packaging reads through it: TE only.
    return [
        ("X1", into_headers, {form: ("SECTION_EXTENT", 1) for form in both}),
        ("X2", lambda fields: fields.section(2, SECTION_RAW_SIZE, 0x21),  # a byte past the stored bytes
         {pe32: ("SECTION_EXTENT", 2), te: ("TE_STRIPPED_SIZE", 0)}),
        ("P1", stored_early(1), {form: ("SECTION_NOT_IN_PLACE", 1) for form in both}),
        ("P2", stored_early(2), {te: ("SECTION_NOT_IN_PLACE", 2)}),
        ("O", over_section_2, {form: ("SECTION_OVERLAP", 2) for form in both}),
        ("V1", zero_fill(1), {form: ("SECTION_VIRTUAL_SIZE", 1) for form in both}),
        ("V2", zero_fill(2), {form: ("SECTION_VIRTUAL_SIZE", 2) for form in both}),
        ("W1", writable(1), {form: ("SECTION_WRITABLE", 1) for form in both}),
        ("W2", writable(2), {form: ("SECTION_WRITABLE", 2) for form in both}),
        ("E", lambda fields: fields.entry_point(0x1FF), {form: ("ENTRY_POINT", 0) for form in both}),  # before .text
        ("N", no_sections, {form: ("NO_SECTIONS", 0) for form in both}),
        ("A", lambda fields: fields.optional(PE_SECTION_ALIGNMENT, 0x30), {pe32: ("SECTION_ALIGNMENT", 0)}),
        ("S", lambda fields: fields.optional(PE_SIZE_OF_IMAGE, 0x261), {pe32: ("IMAGE_SIZE", 0)}),
        ("T", lambda fields: fields.te(TE_STRIPPED_SIZE, te_image().stripped_size + 8), {te: ("TE_STRIPPED_SIZE", 0)}),
    ]


def rule_pairs():
    """{fixture name: (form, [changes], (rule, section) named first)}: every rule broken alone, and every two
    together, for each form that has them."""
    breaks = rule_breaks()
    out = {}
    for form, form_name in ((EFI_SECTION_PE32, "pe32"), (EFI_SECTION_TE, "te")):
        mine = [(name, change, rules[form]) for name, change, rules in breaks if form in rules]
        chosen = [[b] for b in mine] + [[a, b] for i, a in enumerate(mine) for b in mine[i + 1:]]
        for group in chosen:
            name = f"in_place_{form_name}_{'_'.join(b[0] for b in group)}.fv"
            out[name] = (form, [b[1] for b in group], min((b[2] for b in group), key=lambda r: rule_rank(*r)))
    return out


def packaging_refusal(volume_bytes, offset):
    """What the packaging says when asked to place the volume's file at offset where it lies: its one-line
    refusal, or 'placed'."""
    file = file_at(volume_bytes, offset)
    try:
        place_file(bytes(file), FIXTURE_BASE, offset)
    except PackagingError as error:
        return str(error)
    return "placed"


def fixtures():
    peim = build_peim_file(PEIM, image(), [MASTER_BOOT_MODE], ui="FixturePeim")
    good, (peim_at,) = volume([peim])
    raw = build_file(RAW_FILE, EFI_FV_FILETYPE_RAW, b"not a PEIM")
    order, (_, late_at, _) = volume([raw, build_peim_file(LATE, image(), [EARLY_PPI]),
                                     build_peim_file(EARLY, image(), [])])
    named = volume([peim], VOLUME_NAME)[0]
    out = {
        "peim.fv": good,
        "named.fv": named,
        "order.fv": order,
        # One PEIM more than the dispatcher holds (8).
        "many.fv": volume([build_peim_file(PEIM[:15] + bytes([n]), image(), []) for n in range(9)], size=0x4000)[0],
    }

    # The volume header.
    data = bytearray(good)
    data[FV_CHECKSUM] ^= 0x01
    out["volume_checksum.fv"] = data
    data = bytearray(good)
    data[FV_SIGNATURE + 3] = ord("X")
    out["volume_signature.fv"] = reseal_volume(data)
    data = bytearray(good)
    data[FV_REVISION] = 1
    out["volume_revision.fv"] = reseal_volume(data)
    data = bytearray(good)
    data[FV_FILE_SYSTEM:FV_FILE_SYSTEM + 16] = FFS_V3_GUID
    out["volume_ffs3.fv"] = reseal_volume(data)
    data = bytearray(good)
    struct.pack_into("<I", data, FV_BLOCK_MAP, VOLUME_SIZE // BLOCK_SIZE - 1)
    out["volume_block_map.fv"] = reseal_volume(data)
    data = bytearray(good)
    struct.pack_into("<H", data, FV_HEADER_LENGTH, 2 * VOLUME_SIZE)  # checked before the checksum
    out["volume_header_length.fv"] = data
    data = bytearray(named)
    struct.pack_into("<H", data, FV_EXT_HEADER_OFFSET, VOLUME_SIZE - 8)
    out["volume_ext_header.fv"] = reseal_volume(data)
    # Block maps whose products or sums pass 32 and 64 bits and, cut to that width, would cover the volume.
    empty = volume([])[0]
    for name, entries in (("volume_block_map_wide.fv", [(0x100001, 0x1000)]),
                          ("volume_block_map_wrap.fv", [(0xFFFFFFFF, 0xFFFFFFFF), (2, 0xFFFFFFFF), (1, 0x1001)])):
        assert sum(n * b for n, b in entries) % (1 << 64) == VOLUME_SIZE or \
            sum(n * b for n, b in entries) % (1 << 32) == VOLUME_SIZE
        out[name] = with_block_map(empty, entries)
    # The header's edges, on a volume without files. Block maps: two entries that cover the volume; one block
    # more, in the first entry or the second; an entry with one field zero is no terminator.
    blocks = VOLUME_SIZE // BLOCK_SIZE
    for name, entries, terminated in (("volume_block_map_two.fv", [(blocks // 2, BLOCK_SIZE)] * 2, True),
                                      ("volume_block_map_one_more.fv", [(blocks + 1, BLOCK_SIZE)], True),
                                      ("volume_block_map_second_past.fv", [(blocks, BLOCK_SIZE), (1, BLOCK_SIZE)], True),
                                      ("volume_block_map_zero_blocks.fv", [(blocks, BLOCK_SIZE), (0, BLOCK_SIZE)], False),
                                      ("volume_block_map_zero_length.fv", [(blocks, BLOCK_SIZE), (1, 0)], False)):
        out[name] = with_block_map(empty, entries, terminated)
    # A volume no longer than its header (no room for files), and one byte shorter than it.
    out["volume_header_only.fv"] = with_block_map(empty, [(1, 0x48)], fv_length=0x48)[:0x48]
    out["volume_shorter_than_header.fv"] = with_block_map(empty, [(1, 0x47)], fv_length=0x47)[:0x48]
    # Header lengths: one word short of a block map and its terminator, odd (no checksum covers half a word),
    # one word more (files then begin at the next 8-byte boundary).
    for name, length in (("volume_header_length_46.fv", 0x46), ("volume_header_length_4a.fv", 0x4A)):
        data = bytearray(empty)
        struct.pack_into("<H", data, FV_HEADER_LENGTH, length)
        out[name] = reseal_volume(data)
    data = bytearray(empty)
    struct.pack_into("<H", data, FV_HEADER_LENGTH, 0x49)
    out["volume_header_length_49.fv"] = data
    # Extended headers: one that ends exactly at the volume's end; one that starts a byte too late for its
    # fixed part; sizes a byte below its fixed part and a byte past the volume.
    end = VOLUME_SIZE - EXT_HEADER_SIZE
    for name, offset, size in (("volume_ext_header_at_end.fv", end, EXT_HEADER_SIZE),
                               ("volume_ext_header_late.fv", end + 1, EXT_HEADER_SIZE),
                               ("volume_ext_header_small.fv", end, EXT_HEADER_SIZE - 1),
                               ("volume_ext_header_long.fv", end, EXT_HEADER_SIZE + 1)):
        out[name] = with_ext_header(empty, offset, size)

    # Files. A broken header ends the walk: the PEIM after LATE is not found either.
    data = bytearray(order)
    data[late_at + FILE_HEADER_CHECKSUM] ^= 0x01
    out["file_header_checksum.fv"] = data
    data = bytearray(good)
    text = section_of(file_at(good, peim_at), EFI_SECTION_PE32).body_offset + 0x204  # a plain word of .text
    data[peim_at + FFS_FILE_HEADER.size + text] ^= 0x01
    out["file_data_checksum.fv"] = data

    def no_data_checksum(file):
        file[FILE_ATTRIBUTES] &= ~FFS_ATTRIB_CHECKSUM
    data = change_file(bytearray(good), peim_at, no_data_checksum)
    data[peim_at + FILE_DATA_CHECKSUM] = 0x5A  # not the fixed 0xAA; the header checksum leaves it out
    out["file_fixed_checksum.fv"] = data

    def oversized(file):
        file[FILE_SIZE:FILE_SIZE + 3] = (VOLUME_SIZE - peim_at + 8).to_bytes(3, "little")
    out["file_size.fv"] = change_file(bytearray(good), peim_at, oversized)
    out["file_last_byte.fv"] = flip_last_byte(bytearray(good), peim_at)
    out["file_state.fv"] = with_state(bytearray(good), peim_at, DATA_NOT_WRITTEN)
    out["file_header_invalid.fv"] = with_state(bytearray(good), peim_at, HEADER_INVALID)
    out["file_state_reserved.fv"] = with_state(bytearray(good), peim_at, RESERVED_BIT)
    # Its data not yet written, and so not matching its checksum: the state says so first.
    out["file_state_data_unwritten.fv"] = flip_last_byte(with_state(bytearray(good), peim_at, DATA_NOT_WRITTEN), peim_at)
    # A raw file that ends 16 bytes before the volume's end, then 16 bytes that are not erased.
    free = parse_volume(bytes(good)).free_offset
    filler = build_file(RAW_FILE, EFI_FV_FILETYPE_RAW, bytes(VOLUME_SIZE - 16 - free - FFS_FILE_HEADER.size))
    data = bytearray(insert_file(bytes(good), filler, FIXTURE_BASE)[0])
    data[VOLUME_SIZE - 16:] = bytes(16)
    out["file_truncated.fv"] = data
    # A raw file after the PEIM that ends exactly at the volume's end.
    filler = build_file(RAW_FILE, EFI_FV_FILETYPE_RAW, bytes(VOLUME_SIZE - free - FFS_FILE_HEADER.size))
    data, filler_at = insert_file(bytes(good), filler, FIXTURE_BASE)
    assert filler_at == free and filler_at + len(filler) == VOLUME_SIZE
    out["file_at_end.fv"] = data

    def one_byte_longer(file):
        file[FILE_SIZE:FILE_SIZE + 3] = (len(file) + 1).to_bytes(3, "little")
    out["file_past_end.fv"] = change_file(bytearray(data), filler_at, one_byte_longer)

    def shorter_than_header(file):
        file[FILE_SIZE:FILE_SIZE + 3] = (FFS_FILE_HEADER.size - 1).to_bytes(3, "little")
    out["file_size_23.fv"] = change_file(bytearray(good), peim_at, shorter_than_header)

    # Files the walk uses as they are: marked for update with no other copy, the combined PEIM/driver type, a
    # header-only pad file before the PEIM (the library writes one for a 24-byte gap), a name that pad files
    # bear too, erase polarity 0.
    out["marked.fv"] = with_state(bytearray(good), peim_at, MARKED)

    def combined(file):
        file[FILE_TYPE] = EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER
    out["combined.fv"] = change_file(bytearray(good), peim_at, combined)
    alignment = parse_file(peim).alignment
    start = parse_volume(bytes(volume([])[0])).free_offset
    at = next(o for o in range(start + 2 * FFS_FILE_HEADER.size, VOLUME_SIZE, 8) if (o + FFS_FILE_HEADER.size) % alignment == 0)
    filler = build_file(RAW_FILE, EFI_FV_FILETYPE_RAW, bytes(at - FFS_FILE_HEADER.size - start - FFS_FILE_HEADER.size))
    data, (_, pad24_at) = volume([filler, peim])
    pad = parse_volume(bytes(data)).files[1]
    assert pad24_at == at and pad.type == EFI_FV_FILETYPE_FFS_PAD and pad.size == FFS_FILE_HEADER.size
    out["pad_24.fv"] = data
    # Named like the pad file before it: pad files need no name of their own, so it is no second copy.
    out["zero_name.fv"] = volume([build_peim_file(bytes(16), image(), [MASTER_BOOT_MODE])])[0]
    out["polarity_0.fv"] = insert_file(empty_volume(VOLUME_SIZE, BLOCK_SIZE, alignment, erase_polarity=0), peim,
                                       FIXTURE_BASE)[0]

    # Copies of one name. The library's own update path: the old copy deleted, the new one inserted after it;
    # the old copy's data is then damaged, which no longer matters.
    data = with_state(bytearray(good), peim_at, DELETED_AFTER_UPDATE)
    data = bytearray(insert_file(bytes(data), peim, FIXTURE_BASE)[0])
    out["deleted_copy.fv"] = flip_last_byte(data, peim_at)
    out["deleted.fv"] = with_state(bytearray(good), peim_at, DELETED)
    out["duplicate.fv"] = two_copies(peim, FILE_WRITTEN, FILE_WRITTEN)
    out["two_marked.fv"] = two_copies(peim, MARKED, MARKED)
    # Data-valid copies of one name, two and three, in both erase polarities: the tests set their states.
    out["copies_2_polarity_0.fv"] = copies(peim, 2, erase_polarity=0)[0]
    out["copies_3.fv"] = copies(peim, 3)[0]
    out["copies_3_polarity_0.fv"] = copies(peim, 3, erase_polarity=0)[0]
    out["update_cut_short.fv"] = two_copies(peim, MARKED, FILE_WRITTEN)
    out["update_cut_short_reversed.fv"] = two_copies(peim, FILE_WRITTEN, MARKED)

    # Sections and the dependency expression. Without a UI section the image section is the file's last: it
    # ends exactly at the file's end, or one byte past it.
    no_ui, (no_ui_at,) = volume([build_peim_file(PEIM, image(), [MASTER_BOOT_MODE])])
    out["no_ui.fv"] = no_ui

    def image_one_byte_on(file):
        image = section_of(file, EFI_SECTION_PE32)
        start = FFS_FILE_HEADER.size + image.offset
        assert start + len(image.body) + 4 == len(file)
        file[start:start + 3] = (len(file) - start + 1).to_bytes(3, "little")
    out["image_past_file.fv"] = change_file(bytearray(no_ui), no_ui_at, image_one_byte_on)
    def depex_past_file(file):
        depex = section_of(file, EFI_SECTION_PEI_DEPEX)
        start = FFS_FILE_HEADER.size + depex.offset
        file[start:start + 3] = (len(file) - start + 4).to_bytes(3, "little")
    out["section_size.fv"] = change_file(bytearray(good), peim_at, depex_past_file)

    def depex_shorter_than_header(file):
        start = FFS_FILE_HEADER.size + section_of(file, EFI_SECTION_PEI_DEPEX).offset
        file[start:start + 3] = (3).to_bytes(3, "little")
    out["section_size_3.fv"] = change_file(bytearray(good), peim_at, depex_shorter_than_header)
    out["no_depex.fv"] = change_file(bytearray(good), peim_at, retype_section(EFI_SECTION_PEI_DEPEX, EFI_SECTION_RAW))
    out["no_image.fv"] = change_file(bytearray(good), peim_at, retype_section(EFI_SECTION_PE32, EFI_SECTION_RAW))

    def push_and(file):  # PUSH guid END -> PUSH guid AND: AND finds one value
        depex = section_of(file, EFI_SECTION_PEI_DEPEX)
        file[FFS_FILE_HEADER.size + depex.body_offset + 17] = 0x03
    out["bad_depex.fv"] = change_file(bytearray(good), peim_at, push_and)

    # TE: the same PEIM with its image in TE form; broken TE headers with the file's checksums right.
    te_peim = build_peim_file(PEIM, te_image(), [MASTER_BOOT_MODE], ui="FixturePeim")
    te_volume, (te_at,) = volume([te_peim])
    te_volume = bytes(te_volume)
    out["peim_te.fv"] = te_volume
    stripped = te_image().stripped_size
    for name, field, value in (("te_signature.fv", "Signature", 0x5A57),
                               ("te_stripped_size_less.fv", "StrippedSize", stripped - 8),
                               ("te_stripped_size_more.fv", "StrippedSize", stripped + 8)):
        out[name] = variants.volume_with_te_field(te_volume, PEIM, field, value)

    # Images that cannot run in place, in sealed volumes, and the packaging's words for each.
    refusals = []
    for name, (form, change) in in_place_breaks().items():
        sound, at = (good, peim_at) if form == EFI_SECTION_PE32 else (te_volume, te_at)
        out[name] = with_image_changed(sound, at, form, change)
        refusals.append(f"{name}\t{packaging_refusal(out[name], at)}\n")
    out[IN_PLACE_REFUSALS] = "".join(refusals).encode()
    # Every rule broken alone and every two together: the rule each side names, against the one tried first.
    pairs = []
    for name, (form, changes, (rule, section)) in rule_pairs().items():
        sound, at = (good, peim_at) if form == EFI_SECTION_PE32 else (te_volume, te_at)
        out[name] = with_image_changed(sound, at, form, lambda fields: [change(fields) for change in changes])
        pairs.append(f"{name}\t{rule}\t{section}\t{packaging_refusal(out[name], at)}\n")
    out[IN_PLACE_PAIRS] = "".join(pairs).encode()

    # The loaders alone: an image linked where the test says it lies.
    out["image.pe32"] = image().rebased(IMAGE_BASE).data
    out["image.te"] = te_image().rebased(IMAGE_BASE).data
    for name in ("peim.fv", "named.fv", "order.fv", "many.fv", "peim_te.fv", "pad_24.fv", "polarity_0.fv",
                 "file_at_end.fv", "no_ui.fv", "copies_2_polarity_0.fv", "copies_3.fv", "copies_3_polarity_0.fv",
                 "volume_block_map_two.fv"):
        parse_volume(bytes(out[name]))  # the sound ones read back through the library
    return out


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name, data in fixtures().items():
        with open(os.path.join(outdir, name), "wb") as out:
            out.write(bytes(data))


if __name__ == "__main__":
    main()
