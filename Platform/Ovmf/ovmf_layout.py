# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Debian's OVMF for IA-32 (OVMF32_CODE_4M.secboot.fd) as the flash layout this project knows, read and
written back with its PEI and DXE volumes changed.

The layout, checked on every read (a difference raises LayoutError naming what was found):
- the image is two firmware volumes back to back: a main volume at offset 0 and the SEC volume, which
  ends the image (so it lies at the top of 4 GiB) and holds the SEC core;
- the main volume's only file, pad files aside, is a FIRMWARE_VOLUME_IMAGE file whose only section is a
  GUID-defined LZMA section: a 13-byte header (properties 0x5D, dictionary size, the real 64-bit
  uncompressed size), then a raw LZMA1 stream;
- of the volumes inside, exactly one holds a PEI core, and just one: the PEI volume, the whole body of its
  FIRMWARE_VOLUME_IMAGE section. SEC copies it to its run-time base, for which every image in it is linked;
- exactly one other holds a DXE core, and just one: the DXE volume, where the SMM drivers lie too (the SMM
  core copies each into SMRAM, so nothing in it runs where it lies).

read_ovmf(data) -> OvmfImage. OvmfImage.with_volumes(pei, dxe) -> the whole flash image with those volumes
(each of the size of the one it replaces; None keeps it) in place of the old ones, recompressed, and every
other byte where it was. OvmfImage.file_names() -> {name: where} of every file in every volume, nested ones
included (pad and deleted files aside).
"""
import lzma
import os
import struct
import sys
from dataclasses import dataclass, field

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tools", "Packaging"))

from pi_packaging import FirmwareVolume, PackagingError, build_file, guid_text, parse_volume  # noqa: E402
from pi_packaging.ffs_file import (EFI_FILE_DELETED, EFI_FV_FILETYPE_FFS_PAD,  # noqa: E402
                                   EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE)
from pi_packaging.guids import LZMA_SECTION_GUID  # noqa: E402
from pi_packaging.images import IMAGE_SECTION_TYPES, image_from_section  # noqa: E402
from pi_packaging.placement import image_rva0_in_file  # noqa: E402
from pi_packaging.sections import EFI_SECTION_FIRMWARE_VOLUME_IMAGE, EFI_SECTION_GUID_DEFINED, size24  # noqa: E402

EFI_FV_FILETYPE_SECURITY_CORE = 0x03
EFI_FV_FILETYPE_PEI_CORE = 0x04
EFI_FV_FILETYPE_DXE_CORE = 0x05

# The LZMA header: properties byte, 32-bit dictionary size, 64-bit uncompressed size.
LZMA_HEADER = struct.Struct("<BIQ")
assert LZMA_HEADER.size == 13
LZMA_LC, LZMA_LP, LZMA_PB = 3, 0, 2
LZMA_PROPERTIES = (LZMA_PB * 5 + LZMA_LP) * 9 + LZMA_LC
assert LZMA_PROPERTIES == 0x5D


class LayoutError(PackagingError):
    """The image is not laid out as this tool knows; the message says what was found instead."""


@dataclass
class OvmfImage:
    data: bytes = field(repr=False)
    main: FirmwareVolume = field(repr=False)
    sec_offset: int
    sec: FirmwareVolume = field(repr=False)
    compressed_file: object = field(repr=False)  # the FIRMWARE_VOLUME_IMAGE FfsFile of the main volume
    lzma_section: object = field(repr=False)  # its GUID-defined Section
    dictionary_size: int
    decompressed: bytes = field(repr=False)
    pei_section: object = field(repr=False)  # the FIRMWARE_VOLUME_IMAGE Section holding the PEI volume
    pei_volume: FirmwareVolume = field(repr=False)
    pei_base: int
    dxe_section: object = field(repr=False)  # the FIRMWARE_VOLUME_IMAGE Section holding the DXE volume
    dxe_volume: FirmwareVolume = field(repr=False)

    def file_names(self):
        """{16-byte name: 'the PEI volume', ...} of every file of the image: a firmware core finds a file by its
        name in every volume it opens, so a name is one file's in the whole image."""
        names = {}
        for where, volume in (("the PEI volume", self.pei_volume), ("the DXE volume", self.dxe_volume),
                              ("the SEC volume", self.sec), ("the main volume", self.main)):
            for name, inside in _names_in(volume, where):
                names.setdefault(name, inside)
        return names

    def with_volumes(self, pei=None, dxe=None):
        """The whole flash image with `pei` as its PEI volume and `dxe` as its DXE volume (None: unchanged)."""
        decompressed = bytearray(self.decompressed)
        for what, volume, old, place in (("PEI", pei, self.pei_volume, self.pei_section),
                                         ("DXE", dxe, self.dxe_volume, self.dxe_section)):
            if volume is None:
                continue
            if len(volume) != old.size:
                raise LayoutError(f"the new {what} volume is 0x{len(volume):X} bytes; its place holds 0x{old.size:X}")
            decompressed[place.body_offset:place.body_offset + old.size] = volume
        lzma_section = self._lzma_section(compress_lzma(bytes(decompressed), self.dictionary_size))
        file = self.compressed_file
        new_file = build_file(file.name, file.type, lzma_section, file.attributes, self.main.erase_polarity)
        end = file.offset + len(new_file)
        if end > self.main.size:
            raise LayoutError(f"the recompressed volume file (0x{len(new_file):X} bytes) does not fit the main "
                              f"volume: it would end at 0x{end:X}, the volume at 0x{self.main.size:X}")
        erased = b"\xff" if self.main.erase_polarity else b"\x00"
        main = self.main.data[:file.offset] + new_file + erased * (self.main.size - end)
        return main + self.data[self.sec_offset:]

    def _lzma_section(self, payload):
        """The GUID-defined section again, its header as it was but for the size, around `payload`."""
        header = bytearray(self.compressed_file.data[:self.lzma_section.header_size])
        size = len(header) + len(payload)
        if size >= 0xFFFFFF:
            raise LayoutError(f"the recompressed section would be 0x{size:X} bytes: more than a 24-bit size holds")
        header[0:3] = size24(size)
        return bytes(header) + payload


def compress_lzma(data, dictionary_size):
    """The LZMA payload of a GUID-defined section: the header with the real size, written by hand (Python's
    .lzma writer puts 'size unknown' there, which the firmware does not take), then a raw LZMA1 stream."""
    stream = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[{
        "id": lzma.FILTER_LZMA1, "dict_size": dictionary_size, "lc": LZMA_LC, "lp": LZMA_LP, "pb": LZMA_PB}])
    return LZMA_HEADER.pack(LZMA_PROPERTIES, dictionary_size, len(data)) + stream


def read_ovmf(data):
    """The image's parts, or LayoutError saying where it differs from the known layout."""
    main = _volume_at(data, 0, "the main volume")
    sec_offset = main.size
    sec = _volume_at(data, sec_offset, "the SEC volume")
    if sec_offset + sec.size != len(data):
        raise LayoutError(f"the volumes at 0x0 and 0x{sec_offset:X} cover 0x{sec_offset + sec.size:X} bytes; the image "
                          f"is 0x{len(data):X}")
    if not any(f.type == EFI_FV_FILETYPE_SECURITY_CORE for f in sec.files or []):
        raise LayoutError(f"the volume at 0x{sec_offset:X}, which ends the image, holds no SEC core")
    files = [f for f in main.files or [] if f.type != EFI_FV_FILETYPE_FFS_PAD]
    if [f.type for f in files] != [EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE]:
        raise LayoutError("the main volume holds files of types " + (", ".join(f"0x{f.type:02X}" for f in files) or "none")
                          + "; expected one FIRMWARE_VOLUME_IMAGE (0x0B) file")
    compressed_file = files[0]
    sections = main.sections[compressed_file.offset]
    if len(sections) != 1 or sections[0].type != EFI_SECTION_GUID_DEFINED or sections[0].guid != LZMA_SECTION_GUID:
        found = ", ".join(f"0x{s.type:02X}" + (f" {guid_text(s.guid)}" if s.guid else "") for s in sections)
        raise LayoutError(f"file {compressed_file.name_text} holds sections {found or 'none'}; expected one "
                          f"GUID-defined LZMA section ({guid_text(LZMA_SECTION_GUID)})")
    lzma_section = sections[0]
    properties, dictionary_size, size = LZMA_HEADER.unpack_from(lzma_section.body)
    decompressed = lzma.decompress(lzma_section.body, format=lzma.FORMAT_ALONE)
    if properties != LZMA_PROPERTIES or size != len(decompressed):
        raise LayoutError(f"the LZMA header has properties 0x{properties:02X} and size 0x{size:X}; expected 0x5D and "
                          f"the real size 0x{len(decompressed):X}")
    children, volumes = lzma_section.children, main.volumes[compressed_file.offset]
    pei_section, pei_volume = _core_volume(children, volumes, EFI_FV_FILETYPE_PEI_CORE, "PEI")
    dxe_section, dxe_volume = _core_volume(children, volumes, EFI_FV_FILETYPE_DXE_CORE, "DXE")
    if dxe_section is pei_section:
        raise LayoutError("the PEI core and the DXE core lie in one volume; expected a volume of each")
    return OvmfImage(bytes(data), main, sec_offset, sec, compressed_file, lzma_section, dictionary_size, decompressed,
                     pei_section, pei_volume, _run_time_base(pei_volume), dxe_section, dxe_volume)


def _names_in(volume, where):
    """(name, where) of every file of `volume` and of the volumes inside its files."""
    for file in volume.files or []:
        if file.type != EFI_FV_FILETYPE_FFS_PAD and not file.state & EFI_FILE_DELETED:
            yield file.name, where
        for inner in volume.volumes.get(file.offset, []):
            yield from _names_in(inner, f"a volume inside file {file.name_text} of {where}")


def _volume_at(data, offset, what):
    try:
        return parse_volume(data[offset:])
    except PackagingError as error:
        raise LayoutError(f"{what} at 0x{offset:X}: {error}") from None


def _core_volume(children, volumes, core_type, what):
    """The one volume-image section whose volume holds a core of `core_type` (PEI or DXE), and that volume."""
    image_sections = [s for s in children if s.type == EFI_SECTION_FIRMWARE_VOLUME_IMAGE]
    holders = [(s, v) for s, v in zip(image_sections, volumes) if any(f.type == core_type for f in v.files or [])]
    if len(holders) != 1:
        raise LayoutError(f"{len(holders)} of the {len(image_sections)} compressed volumes hold a {what} core; "
                          "expected one")
    section, volume = holders[0]
    cores = sum(f.type == core_type for f in volume.files)
    if cores != 1:
        raise LayoutError(f"the {what} volume holds {cores} {what} cores; expected one")
    if len(section.body) != volume.size:
        raise LayoutError(f"the {what} volume is 0x{volume.size:X} bytes in a 0x{len(section.body):X}-byte section "
                          "body")
    return section, volume


def _run_time_base(volume):
    """The address the volume runs at, as its images say: each is linked so that its RVA 0 lies at base plus
    its offset in the volume (for TE, the offset of its header less what was stripped)."""
    bases = {}
    for file in volume.files:
        for item in volume.sections.get(file.offset, []):
            if item.type not in IMAGE_SECTION_TYPES:
                continue
            try:
                image = image_from_section(item.type, item.body)
            except PackagingError:
                continue  # an image we cannot read says nothing about the base
            rva0_offset = file.offset + image_rva0_in_file(file, item, image)
            bases.setdefault(image.image_base - rva0_offset, []).append(file.name_text)
    if len(bases) != 1:
        found = "; ".join(f"0x{base:X} by {', '.join(names)}" for base, names in sorted(bases.items()))
        raise LayoutError(f"the PEI volume's images give {len(bases)} run-time bases ({found or 'none'}); expected one")
    return next(iter(bases))
