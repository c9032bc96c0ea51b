# SPDX-License-Identifier: BSD-2-Clause-Patent
"""A firmware file of type PEIM built from an image: dependency expression, image, UI and version sections.

The image must run on its section alignment. The file's data-alignment attribute is the smallest PI
alignment that covers it, and a pad section before the image section puts the image's base (the address of
its RVA 0) on that alignment within the data; so the file can move to any offset that honours the attribute
without being laid out again.
"""
from . import depex
from .alignment import align_up
from .errors import PackagingError
from .ffs_file import EFI_FV_FILETYPE_PEIM, FFS_ATTRIB_CHECKSUM, alignment_attributes, build_file
from .sections import (COMMON_SECTION_HEADER, EFI_SECTION_PEI_DEPEX, SECTION_ALIGNMENT, join_sections, pad_section,
                       section, ui_section, version_section)


def build_peim_file(name, image, depends_on, ui=None, version=None, build_number=0, erase_polarity=1):
    """The PEIM file named `name` (16 GUID bytes) holding `image` (a Pe32Image or TeImage).

    `depends_on`: the PPI GUIDs that must all be installed before it runs. Both checksums are set. The image
    must be able to execute in place, where a PEI Foundation runs it.
    """
    image.check_in_place()
    before = [section(EFI_SECTION_PEI_DEPEX, depex.all_of(list(depends_on)))]
    before += _padding_for(image, len(join_sections(before)))
    sections = before + [section(image.section_type, image.data)]
    if ui is not None:
        sections.append(ui_section(ui))
    if version is not None:
        sections.append(version_section(version, build_number))
    attributes = FFS_ATTRIB_CHECKSUM | alignment_attributes(max(image.section_alignment, 1))
    return build_file(name, EFI_FV_FILETYPE_PEIM, join_sections(sections), attributes, erase_polarity)


def _padding_for(image, used):
    """The pad section (or none) after `used` data bytes that puts the image's base on its alignment."""
    alignment = max(image.section_alignment, 1)
    start = align_up(used, SECTION_ALIGNMENT)
    for pad in range(0, alignment + SECTION_ALIGNMENT + 1, SECTION_ALIGNMENT):
        if pad and pad < COMMON_SECTION_HEADER.size:
            continue
        if (start + pad + COMMON_SECTION_HEADER.size - image.first_rva) % alignment == 0:
            return [pad_section(pad)] if pad else []
    raise PackagingError(
        f"the image's base cannot be put on its 0x{alignment:X}-byte alignment: its first stored byte is at "
        f"RVA 0x{image.first_rva:X}")
