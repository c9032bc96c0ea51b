# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The executable images a firmware file may hold, by the type of their section."""
from .pe32 import Pe32Image
from .sections import EFI_SECTION_PE32, EFI_SECTION_TE
from .te import TeImage

IMAGE_SECTION_TYPES = {EFI_SECTION_PE32: Pe32Image, EFI_SECTION_TE: TeImage}


def image_from_section(section_type, body):
    """The image a PE32 or TE section body holds, checked as its reader checks it."""
    return IMAGE_SECTION_TYPES[section_type](body)
