# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Checks of the built firmware file and volume by readers that are not ours: Debian's UEFIExtract for the
PI structures, pefile and the linker's map for the image.

  check_firmware_file.py CHECK FORM FFS FV LINKED_IMAGE LINKED_MAP FV_BASE VERSION

LINKED_IMAGE is the module linked at the address the packager put its image at (for TE: where its RVA 0 lies);
FORM is pe32 or te; CHECK is one of:
  uefiextract  the volume, the file, its sections and checksums as UEFIExtract reads them; the image inside
               equals LINKED_IMAGE in that form (so the rebase equals the link); the .ffs equals the file inside
               the .fv; the file name is the caller id
  pefile       the TE header's fields, decoded here, against the PE32 headers of LINKED_IMAGE as pefile reads them
  flipped      a copy with one flipped byte is reported invalid where that byte is covered
"""
import pathlib
import struct
import sys
import uuid

import pefile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import uefiextract  # noqa: E402

CALLER_ID = "3C1F7E5A-2B9D-4E61-9A47-D20E6B1583C4"
MASTER_BOOT_MODE_PPI = "7408D748-FC8C-4EE6-9288-C4BEC092A410"
UI = "TarnvalePeim"
FFS_V2 = "8C8CE578-8A3D-4F1C-9935-896185C32DD3"
PEIM, RAW, PEI_DEPEX, UI_SECTION, VERSION_SECTION = 0x06, 0x19, 0x1B, 0x15, 0x14
IMAGE_SECTIONS = {"pe32": 0x10, "te": 0x12}
# Signature, Machine, NumberOfSections, Subsystem, StrippedSize, AddressOfEntryPoint, BaseOfCode, ImageBase,
# relocation directory, debug directory.
TE_HEADER = struct.Struct("<2sHBBHIIQIIII")
assert TE_HEADER.size == 40
FFS_ATTRIB_CHECKSUM = 0x40
DATA_ALIGNMENTS = (1, 16, 128, 512, 1024, 4096, 32768, 65536)


class Layout:
    """The volume as UEFIExtract reads it: the volume item, the module's file item and its image section."""

    def __init__(self, fv, form):
        self.root, self.messages, self.folder = uefiextract.extract(fv)
        volumes = [c for c in self.root.children if c.kind == "Volume"]
        self.volume = volumes[0] if len(volumes) == 1 else None
        files = [c for c in self.volume.children if c.kind == "File"] if self.volume else []
        peims = [f for f in files if f.type_code == PEIM]
        self.file = peims[0] if len(peims) == 1 else None
        sections = self.file.children if self.file else []
        images = [s for s in sections if s.type_code == IMAGE_SECTIONS[form]]
        self.image = images[0] if len(images) == 1 else None
        self.free = [c for c in self.volume.children if c.kind == "Free space"] if self.volume else []

    def close(self):
        uefiextract.remove(self.folder)


def check_uefiextract(layout, ffs, fv, linked, linked_map, fv_base, version, problems):
    if layout.volume is None or layout.file is None or layout.image is None:
        problems.append(f"UEFIExtract found no single volume / PEIM file / image section:\n{layout.messages}")
        return
    volume, file, image = layout.volume, layout.file, layout.image
    pe = pefile.PE(data=linked)
    expected_image, first_rva = _in_form(FORM, pe, linked)
    attributes = int(file["Attributes"].rstrip("h"), 16)
    alignment = DATA_ALIGNMENTS[(attributes >> 3) & 7]
    volume_alignment = 1 << ((int(volume["Attributes"].rstrip("h"), 16) >> 16) & 0x1F)
    file_start, file_end = file.number("Base"), file.number("Base") + file.number("Full size")
    expect = [
        ("volume file system", volume["FileSystem GUID"], FFS_V2),
        ("volume checksum valid", uefiextract.valid(volume["Checksum"]), True),
        ("volume size", volume.number("Full size"), len(fv)),
        ("erase polarity", volume["Erase polarity"], "1"),
        ("volume alignment covers the file's", volume_alignment >= alignment, True),
        ("file name", file["File GUID"], CALLER_ID),
        ("file header checksum valid", uefiextract.valid(file["Header checksum"]), True),
        ("file data checksum valid", uefiextract.valid(file["Data checksum"]), True),
        ("file data checksum is a sum, not the fixed 0xAA", bool(attributes & FFS_ATTRIB_CHECKSUM), True),
        ("file state", file["State"], "F8h"),
        ("file data on the image's alignment", alignment >= pe.OPTIONAL_HEADER.SectionAlignment, True),
        ("sections, pads aside", [s.type_code for s in file.children if s.type_code != RAW],
         [PEI_DEPEX, image.type_code, UI_SECTION, VERSION_SECTION]),
        ("dependency expression", _section(file, PEI_DEPEX).get("Parsed expression"),
         f"PUSH {MASTER_BOOT_MODE_PPI}\nEND"),
        ("UI", _section(file, UI_SECTION).get("Text"), UI),
        ("version", _section(file, VERSION_SECTION).get("Version string"), version),
        ("image = the module linked at its place", image.body == expected_image, True),
        ("linked base = where the image's RVA 0 lies", pe.OPTIONAL_HEADER.ImageBase,
         fv_base + image.number("Base") + image.number("Header size") - first_rva),
        (".ffs = the file in the .fv", ffs == fv[file_start:file_end], True),
        ("free space erased", bool(layout.free) and set(fv[layout.free[0].number("Base"):]) == {0xFF}, True),
        ("file name = the image's caller id", uuid.UUID(file["File GUID"]).bytes_le,
         _bytes_at(pe, linked_map, "gTarnvalePeimCallerIdGuid", 16)),
    ]
    if FORM == "te":
        expect += [
            ("TE image base (UEFIExtract)", image.number("Image base"), pe.OPTIONAL_HEADER.ImageBase),
            ("TE header address (UEFIExtract)", image.number("Adjusted image base"),
             fv_base + image.number("Base") + image.number("Header size")),
        ]
    _report(expect, problems)


def check_te_header(layout, ffs, fv, linked, linked_map, fv_base, version, problems):
    if layout.image is None:
        problems.append("UEFIExtract found no TE section")
        return
    pe = pefile.PE(data=linked)
    header, optional = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    stripped = pe.sections[0].get_file_offset()  # everything before the section headers
    directories = optional.DATA_DIRECTORY
    fields = TE_HEADER.unpack_from(layout.image.body)
    expect = list(zip(
        ("Signature", "Machine", "NumberOfSections", "Subsystem", "StrippedSize", "AddressOfEntryPoint", "BaseOfCode",
         "ImageBase", "relocation directory RVA", "relocation directory size", "debug directory RVA",
         "debug directory size"),
        fields,
        (b"VZ", header.Machine, header.NumberOfSections, optional.Subsystem, stripped, optional.AddressOfEntryPoint,
         optional.BaseOfCode, optional.ImageBase, directories[5].VirtualAddress, directories[5].Size,
         directories[6].VirtualAddress, directories[6].Size)))
    expect.append(("section headers and sections after the TE header",
                   layout.image.body[TE_HEADER.size:] == linked[stripped:], True))
    expect.append(("UEFIExtract's stripped size", layout.image.number("Stripped size"), stripped))
    _report(expect, problems)


def _in_form(form, pe, linked):
    """The linked image as the file must hold it, and the RVA of its first byte: the PE32 itself, or its TE form
    made here from pefile's reading (relocations all apply, none lying in the stripped headers)."""
    if form == "pe32":
        return linked, 0
    stripped = pe.sections[0].get_file_offset()
    optional, directories = pe.OPTIONAL_HEADER, pe.OPTIONAL_HEADER.DATA_DIRECTORY
    header = TE_HEADER.pack(b"VZ", pe.FILE_HEADER.Machine, pe.FILE_HEADER.NumberOfSections, optional.Subsystem,
                            stripped, optional.AddressOfEntryPoint, optional.BaseOfCode, optional.ImageBase,
                            directories[5].VirtualAddress, directories[5].Size,
                            directories[6].VirtualAddress, directories[6].Size)
    return header + linked[stripped:], stripped - TE_HEADER.size


def _report(expect, problems):
    for what, got, want in expect:
        if got != want:
            problems.append(f"{what}: {got!r}, expected {want!r}")


def check_flipped(layout, ffs, fv, linked, linked_map, fv_base, version, problems):
    if layout.file is None or layout.image is None:
        problems.append("UEFIExtract found no PEIM file with an image section")
        return
    file_base = layout.file.number("Base")
    image_start = layout.image.number("Base") + layout.image.number("Header size")
    ui = _section(layout.file, UI_SECTION)
    # (what, offset of the flipped byte, which item's field must turn invalid)
    cases = [
        ("a byte of the image", image_start + len(linked) // 2, "file", "Data checksum"),
        ("a byte of the UI text", ui.number("Base") + ui.number("Header size"), "file", "Data checksum"),
        ("the file's header checksum", file_base + 16, "file", "Header checksum"),
        ("the file's type", file_base + 18, "file", "Header checksum"),
        ("a byte of the volume header", 0x10, "volume", "Checksum"),
    ]
    for what, offset, item, field in cases:
        if not uefiextract.valid(getattr(layout, item)[field]):
            problems.append(f"{item} {field} is not valid before {what} is flipped")
        broken = bytearray(fv)
        broken[offset] ^= 0x01
        flipped = Layout(bytes(broken), FORM)
        try:
            target = _find(flipped, item, layout)
            if target is None:
                problems.append(f"flipping {what} (0x{offset:X}): UEFIExtract lost the {item}")
            elif uefiextract.valid(target[field]):
                problems.append(f"flipping {what} (0x{offset:X}): {item} {field} still reported valid: {target[field]}")
        finally:
            flipped.close()


def _find(layout, item, original):
    if item == "volume":
        return layout.volume
    # A flipped type makes the file another kind: find it by its offset.
    base = original.file.number("Base")
    files = [c for c in (layout.volume.children if layout.volume else []) if c.kind == "File"]
    return next((f for f in files if f.number("Base") == base), None)


def _section(file, code):
    return next((s for s in file.children if s.type_code == code), {"Parsed expression": None}) if file else None


def _bytes_at(pe, map_path, symbol, size):
    for line in open(map_path):
        fields = line.split()
        if len(fields) >= 3 and fields[1] == "_" + symbol:
            rva = int(fields[2], 16) - pe.OPTIONAL_HEADER.ImageBase
            return pe.get_data(rva, size)
    return None


CHECKS = {"uefiextract": check_uefiextract, "pefile": check_te_header, "flipped": check_flipped}

if __name__ == "__main__":
    check, FORM, ffs_path, fv_path, linked_path, map_path, base, version = sys.argv[1:9]
    ffs, fv, linked = (open(p, "rb").read() for p in (ffs_path, fv_path, linked_path))
    layout = Layout(fv, FORM)
    problems = []
    try:
        CHECKS[check](layout, ffs, fv, linked, map_path, int(base, 0), version, problems)
    finally:
        layout.close()
    for problem in problems:
        print(f"FAIL {check} ({FORM}): {problem}")
    if not problems:
        print(f"ok {check} ({FORM})")
    sys.exit(1 if problems else 0)
