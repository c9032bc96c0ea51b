# SPDX-License-Identifier: BSD-2-Clause-Patent
"""A firmware file of type SMM built from a PE32 image: SMM dependency expression, image, UI and version sections.

The SMM core copies the image into SMRAM and relocates it there, so unlike a PEIM's it is never rebased for its
place in a volume and need not be stored as it runs (it may hold writable and uninitialised data). It must meet
what the SMM core needs (smm_rules.py: a driver's subsystem, sections on page boundaries, none both writable and
executable, a size of image, entry point and relocations inside the image, ...) and keep its base relocations.

Attributes, and why:
- FFS_ATTRIB_CHECKSUM: a data checksum over the whole file, so a reader of the volume catches a damaged
  driver before it is loaded into the most privileged mode; the fixed 0xAA would check nothing.
- No data alignment (1 byte): the image runs where the SMM core copies it, never from the volume, so its place
  there needs no alignment; and the volume that holds SMM drivers may be aligned to little more than its files'
  8 bytes (Debian's OVMF: 16), so a page alignment could not be honoured in it at all.
"""
from . import depex
from .errors import PackagingError
from .ffs_file import FFS_ATTRIB_CHECKSUM, build_file
from .pe32 import Pe32Image
from .sections import (EFI_SECTION_PE32, EFI_SECTION_PEI_DEPEX, EFI_SECTION_TE, join_sections, parse_sections,
                       section, ui_section, version_section)
from .smm_rules import check_smm_image

EFI_FV_FILETYPE_SMM = 0x0A
EFI_SECTION_SMM_DEPEX = 0x1C
SMM_DRIVER_ATTRIBUTES = FFS_ATTRIB_CHECKSUM


def build_smm_driver_file(name, image, depends_on, ui=None, version=None, build_number=0, erase_polarity=1):
    """The SMM file named `name` (16 GUID bytes) holding `image` (a Pe32Image), unchanged.

    `depends_on`: the protocol GUIDs that must all be installed before the SMM core loads it (none: TRUE).
    """
    if not isinstance(image, Pe32Image):
        raise PackagingError(f"an SMM driver's image is a PE32 image, not a {image.form} image")
    check_smm_image(image)
    sections = [section(EFI_SECTION_SMM_DEPEX, depex.all_of(list(depends_on))), section(EFI_SECTION_PE32, image.data)]
    if ui is not None:
        sections.append(ui_section(ui))
    if version is not None:
        sections.append(version_section(version, build_number))
    return build_file(name, EFI_FV_FILETYPE_SMM, join_sections(sections), SMM_DRIVER_ATTRIBUTES, erase_polarity)


def check_smm_driver_file(file):
    """Refuses a parsed SMM file (an FfsFile of type SMM) that holds nothing the SMM core loads: it needs one SMM
    dependency expression that decodes, no PEI one (a PEIM's, in the wrong file), and one PE32 section whose image
    the SMM rules accept; a TE image is a PEIM's form, which the SMM core does not load."""
    where = f"SMM file {file.name_text}"
    sections = parse_sections(file.data)
    types = [s.type for s in sections]
    if not sections:
        raise PackagingError(f"{where} holds no sections: nothing to load")
    if EFI_SECTION_TE in types:
        raise PackagingError(f"{where} holds a TE image: the SMM core loads PE32 images only")
    if types.count(EFI_SECTION_PE32) != 1:
        raise PackagingError(f"{where} holds {types.count(EFI_SECTION_PE32)} PE32 sections; a driver is one")
    if types.count(EFI_SECTION_SMM_DEPEX) != 1:
        raise PackagingError(f"{where} holds {types.count(EFI_SECTION_SMM_DEPEX)} SMM dependency expressions; the SMM "
                             "core loads a driver with one")
    if EFI_SECTION_PEI_DEPEX in types:
        raise PackagingError(f"{where} holds a PEI dependency expression: a PEIM's, which no SMM core reads")
    try:
        depex.decode(sections[types.index(EFI_SECTION_SMM_DEPEX)].body)
        check_smm_image(Pe32Image(sections[types.index(EFI_SECTION_PE32)].body))
    except PackagingError as error:
        raise PackagingError(f"{where}: {error}") from None
