#!/usr/bin/python3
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
from pi_packaging import (Pe32Image, TeImage, build_file, build_peim_file, build_volume, guid_bytes,  # noqa: E402
                          guid_from_header, insert_file, parse_sections, parse_volume, variants)
from pi_packaging.checksums import checksum16  # noqa: E402
from pi_packaging.ffs_file import EFI_FV_FILETYPE_RAW, FFS_ATTRIB_CHECKSUM, FFS_FILE_HEADER, seal  # noqa: E402
from pi_packaging.guids import FFS_V3_GUID  # noqa: E402
from pi_packaging.sections import EFI_SECTION_PE32, EFI_SECTION_PEI_DEPEX, EFI_SECTION_RAW  # noqa: E402

# Keep in step with DispatcherFixtures.h.
FIXTURE_BASE = 0xFFFE0000
IMAGE_BASE = 0xFFFE1000  # where image.pe32 is linked, and image.te (its TE form)
VOLUME_SIZE, BLOCK_SIZE = 0x1000, 0x200
PEIM = guid_bytes("6E1B3C52-8F0A-4D7E-B2C4-19A5F0D3E871")
EARLY = guid_bytes("0C7D2E94-5B3A-4F18-A6D0-7E2B9C41F563")
LATE = guid_bytes("A41F6D08-3C2E-4B97-8D15-F0E6C3B2A974")
EARLY_PPI = guid_bytes("5D92C7A3-1E4F-4B68-9C0D-3A7B6E2F1D84")  # what the tests install when EARLY runs
RAW_FILE = guid_bytes("B7E3A1C5-9D2F-4E60-8B14-C5A3F7E9D026")
VOLUME_NAME = guid_bytes("2F8E4B1D-7A3C-4D59-A0E6-B9C2D5F1E347")
MASTER_BOOT_MODE = guid_from_header(os.path.join(ROOT, "Include", "Guid", "MasterBootModePpi.h"),
                                    "EFI_PEI_MASTER_BOOT_MODE_PPI_GUID")

# Volume header fields (offsets in EFI_FIRMWARE_VOLUME_HEADER) and file header fields (EFI_FFS_FILE_HEADER).
FV_FILE_SYSTEM, FV_SIGNATURE, FV_HEADER_LENGTH, FV_CHECKSUM, FV_EXT_HEADER_OFFSET = 16, 40, 48, 50, 52
FV_REVISION, FV_BLOCK_MAP = 55, 56
FILE_HEADER_CHECKSUM, FILE_DATA_CHECKSUM, FILE_ATTRIBUTES, FILE_SIZE, FILE_STATE = 16, 17, 19, 20, 23
ERASED_STATE_DELETED = ~(0x07 | 0x10) & 0xFF  # written, then deleted, as erase polarity 1 stores it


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


def file_at(data, offset):
    size = int.from_bytes(data[offset + FILE_SIZE:offset + FILE_SIZE + 3], "little")
    return bytearray(data[offset:offset + size])


def change_file(data, offset, change):
    """Applies change(file bytearray) to the file at offset, then seals its checksums again."""
    file = file_at(data, offset)
    length = len(file)
    change(file)
    data[offset:offset + length] = seal(file, 1)
    return data


def section_of(file, section_type):
    return next(s for s in parse_sections(bytes(file[FFS_FILE_HEADER.size:])) if s.type == section_type)


def retype_section(section_type, new_type):
    def change(file):
        file[FFS_FILE_HEADER.size + section_of(file, section_type).offset + 3] = new_type
    return change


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
    data = bytearray(good)
    data[peim_at + FILE_STATE] = ERASED_STATE_DELETED  # the header checksum leaves the state out
    out["file_state.fv"] = data
    # A raw file that ends 16 bytes before the volume's end, then 16 bytes that are not erased.
    free = parse_volume(bytes(good)).free_offset
    filler = build_file(RAW_FILE, EFI_FV_FILETYPE_RAW, bytes(VOLUME_SIZE - 16 - free - FFS_FILE_HEADER.size))
    data = bytearray(insert_file(bytes(good), filler, FIXTURE_BASE)[0])
    data[VOLUME_SIZE - 16:] = bytes(16)
    out["file_truncated.fv"] = data

    # Sections and the dependency expression.
    def depex_past_file(file):
        depex = section_of(file, EFI_SECTION_PEI_DEPEX)
        start = FFS_FILE_HEADER.size + depex.offset
        file[start:start + 3] = (len(file) - start + 4).to_bytes(3, "little")
    out["section_size.fv"] = change_file(bytearray(good), peim_at, depex_past_file)
    out["no_depex.fv"] = change_file(bytearray(good), peim_at, retype_section(EFI_SECTION_PEI_DEPEX, EFI_SECTION_RAW))
    out["no_image.fv"] = change_file(bytearray(good), peim_at, retype_section(EFI_SECTION_PE32, EFI_SECTION_RAW))

    def push_and(file):  # PUSH guid END -> PUSH guid AND: AND finds one value
        depex = section_of(file, EFI_SECTION_PEI_DEPEX)
        file[FFS_FILE_HEADER.size + depex.body_offset + 17] = 0x03
    out["bad_depex.fv"] = change_file(bytearray(good), peim_at, push_and)

    # TE: the same PEIM with its image in TE form; broken TE headers with the file's checksums right.
    te_peim = build_peim_file(PEIM, te_image(), [MASTER_BOOT_MODE], ui="FixturePeim")
    te_volume = bytes(volume([te_peim])[0])
    out["peim_te.fv"] = te_volume
    stripped = te_image().stripped_size
    for name, field, value in (("te_signature.fv", "Signature", 0x5A57),
                               ("te_stripped_size_less.fv", "StrippedSize", stripped - 8),
                               ("te_stripped_size_more.fv", "StrippedSize", stripped + 8)):
        out[name] = variants.volume_with_te_field(te_volume, PEIM, field, value)

    # The loaders alone: an image linked where the test says it lies.
    out["image.pe32"] = image().rebased(IMAGE_BASE).data
    out["image.te"] = te_image().rebased(IMAGE_BASE).data
    for name in ("peim.fv", "named.fv", "order.fv", "many.fv", "peim_te.fv"):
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
