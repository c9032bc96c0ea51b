"""A firmware file of type SMM built from a PE32 image: SMM dependency expression, image, UI and version sections.

The SMM core copies the image into SMRAM and relocates it there, so unlike a PEIM's it is never rebased for its
place in a volume and need not be stored as it runs (it may hold writable and uninitialised data). It keeps its
base relocations, and its sections lie on page boundaries (section alignment a multiple of 0x1000, as the
firmware's own SMM drivers are linked) so that SMM can give each page of it its own protection.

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
from .sections import EFI_SECTION_PE32, join_sections, section, ui_section, version_section

EFI_FV_FILETYPE_SMM = 0x0A
EFI_SECTION_SMM_DEPEX = 0x1C
SMM_PAGE = 0x1000
SMM_DRIVER_ATTRIBUTES = FFS_ATTRIB_CHECKSUM


def build_smm_driver_file(name, image, depends_on, ui=None, version=None, build_number=0, erase_polarity=1):
    """The SMM file named `name` (16 GUID bytes) holding `image` (a Pe32Image), unchanged.

    `depends_on`: the protocol GUIDs that must all be installed before the SMM core loads it (none: TRUE).
    """
    if not isinstance(image, Pe32Image):
        raise PackagingError(f"an SMM driver's image is a PE32 image, not a {image.form} image")
    image.check_stored()
    if image.section_alignment == 0 or image.section_alignment % SMM_PAGE:
        raise PackagingError(f"the image's section alignment is 0x{image.section_alignment:X}: an SMM driver's "
                             f"sections must lie on 0x{SMM_PAGE:X}-byte pages")
    sections = [section(EFI_SECTION_SMM_DEPEX, depex.all_of(list(depends_on))), section(EFI_SECTION_PE32, image.data)]
    if ui is not None:
        sections.append(ui_section(ui))
    if version is not None:
        sections.append(version_section(version, build_number))
    return build_file(name, EFI_FV_FILETYPE_SMM, join_sections(sections), SMM_DRIVER_ATTRIBUTES, erase_polarity)
