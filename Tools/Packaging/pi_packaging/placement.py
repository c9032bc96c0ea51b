# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Putting firmware files into volumes: rebasing a file's image for the offset it takes in a volume that runs
at a given address, and writing a file into a volume's free space.

The image then executes in place: its base is the run-time address of its RVA 0.
"""
from .address_space import lies_below_4gib
from .errors import PackagingError
from .ffs_file import (EFI_FILE_HEADER_INVALID, FFS_FILE_HEADER, FILE_ALIGNMENT, FILE_WRITTEN, SECTIONED_FILE_TYPES,
                       pad_file, parse_file, seal, stored_state)
from .guids import guid_text
from .images import IMAGE_SECTION_TYPES, image_from_section
from .sections import parse_sections
from .volume import empty_volume, parse_volume

_STATE_OFFSET = 23
_RESERVED_STATE_BITS = 0xC0


def image_sections(file):
    """The image sections at the top level of a parsed file (those inside encapsulations are loaded, not run in
    place, so they are left alone)."""
    if file.type not in SECTIONED_FILE_TYPES:
        return []
    return [s for s in parse_sections(file.data) if s.type in IMAGE_SECTION_TYPES]


def image_rva0_in_file(file, item, image):
    """Where the image of section `item` (top level) of parsed `file` has its RVA 0, counted from the file's
    first byte: the image executes in place when its base is the file's run-time address plus this."""
    return file.header_size + item.body_offset - image.first_rva


def place_file(file_bytes, volume_base, file_offset, erase_polarity=1, rebase=True):
    """The file rebased for volume offset `file_offset` in a volume running at `volume_base`, checksums and
    state fixed. Refuses an offset that breaks the file's data alignment. With rebase=False the image stays as
    it is linked (for a file whose image a loader copies first, or for a test of a loader that must refuse an
    image linked elsewhere); then `volume_base` may be None, for a volume whose run-time address is unknown."""
    if volume_base is None and rebase:
        raise PackagingError("an image is rebased only for a volume whose run-time address is known")
    file = parse_file(file_bytes, polarity_of(file_bytes))
    where = f"file {file.name_text}"
    data_offset = file_offset + file.header_size
    if file_offset % FILE_ALIGNMENT or data_offset % file.alignment:
        raise PackagingError(f"{where} cannot go at volume offset 0x{file_offset:X}: its data needs "
                             f"0x{file.alignment:X}-byte alignment")
    if volume_base is not None and (volume_base + data_offset) % file.alignment:
        raise PackagingError(f"{where}: its data would run at 0x{volume_base + data_offset:X}, off its "
                             f"0x{file.alignment:X}-byte alignment")
    placed = bytearray(file_bytes[:file.size])
    for item in image_sections(file) if rebase else []:
        image = image_from_section(item.type, item.body)
        image_base = volume_base + file_offset + image_rva0_in_file(file, item, image)
        start = file.header_size + item.body_offset
        placed[start:start + len(item.body)] = image.rebased(image_base).data
    return seal(placed, erase_polarity)


def image_base_of(file_bytes):
    """The base each top-level image of the file is linked (or rebased) for, in order."""
    file = parse_file(file_bytes, polarity_of(file_bytes))
    return [image_from_section(s.type, s.body).image_base for s in image_sections(file)]


def insert_file(volume_bytes, file_bytes, volume_base, rebase=True):
    """`volume_bytes` with the file written at the first offset of its free space that honours the file's data
    alignment (a pad file fills any gap), its image rebased for `volume_base` (unless rebase=False; then
    `volume_base` may be None). Returns (volume, offset)."""
    volume = parse_volume(volume_bytes)
    if volume_base is not None:
        lies_below_4gib("the volume", volume_base, volume.size)
    if volume.files is None:
        raise PackagingError("the volume's file system is neither FFSv2 nor FFSv3")
    file = parse_file(file_bytes, polarity_of(file_bytes), allow_large=volume.is_ffs3)
    where = f"file {file.name_text}"
    if volume.file(file.name):
        raise PackagingError(f"the volume already holds a {where}")
    if file.alignment > volume.alignment:
        raise PackagingError(f"{where} needs 0x{file.alignment:X}-byte alignment; the volume's base is only "
                             f"0x{volume.alignment:X}-byte aligned")
    if volume_base is not None and volume_base % volume.alignment:
        raise PackagingError(f"volume base 0x{volume_base:X} is off the volume's 0x{volume.alignment:X}-byte alignment")
    offset = _first_fit(volume.free_offset, file.header_size, file.alignment)
    if offset + file.size > volume.size:
        raise PackagingError(
            f"{where} (0x{file.size:X} bytes) does not fit in the volume: 0x{volume.size - volume.free_offset:X} "
            f"bytes are free from 0x{volume.free_offset:X}, and it would end at 0x{offset + file.size:X}")
    data = bytearray(volume.data)
    if offset > volume.free_offset:
        data[volume.free_offset:offset] = pad_file(offset - volume.free_offset, volume.erase_polarity)
    data[offset:offset + file.size] = place_file(file_bytes, volume_base, offset, volume.erase_polarity, rebase)
    return bytes(data), offset


def _first_fit(free_offset, header_size, alignment):
    """The first 8-byte aligned offset from `free_offset` where the data after a header of `header_size`
    bytes is aligned and the gap before it is none or a whole pad file."""
    offset = free_offset
    while (offset + header_size) % alignment or 0 < offset - free_offset < FFS_FILE_HEADER.size:
        offset += FILE_ALIGNMENT
    return offset


def build_volume(files, size, block_size, volume_base, name=None, rebase=True):
    """An FFSv2 volume of `size` bytes running at `volume_base`, holding `files` in order, each rebased for its
    place (unless rebase=False). Its alignment attribute covers the most aligned file.
    Returns (volume, offsets of the files)."""
    lies_below_4gib("the volume", volume_base, size)
    alignment = max([FILE_ALIGNMENT] + [parse_file(f, polarity_of(f)).alignment for f in files])
    if volume_base % alignment:
        raise PackagingError(f"volume base 0x{volume_base:X} is off the 0x{alignment:X}-byte alignment its files need")
    volume = empty_volume(size, block_size, alignment, name)
    offsets = []
    for file in files:
        volume, offset = insert_file(volume, file, volume_base, rebase)
        offsets.append(offset)
    return volume, offsets


def polarity_of(file_bytes):
    """The erase polarity a finished file was written for, read from its state byte."""
    if len(file_bytes) < FFS_FILE_HEADER.size:
        raise PackagingError("too short for a firmware file header")
    stored = file_bytes[_STATE_OFFSET]
    for polarity in (1, 0):
        state = stored_state(stored, polarity)
        if state & FILE_WRITTEN == FILE_WRITTEN and state & (EFI_FILE_HEADER_INVALID | _RESERVED_STATE_BITS) == 0:
            return polarity
    raise PackagingError(f"file {guid_text(file_bytes[:16])} is not a finished file: state byte 0x{stored:02X}")
