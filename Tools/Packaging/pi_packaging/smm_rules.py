# SPDX-License-Identifier: BSD-2-Clause-Patent
"""What the SMM core needs of a driver's image to copy it into SMRAM, relocate it and run it, and the words of each
refusal. Where a rule is one of the in-place rules (Platform/PeiDispatcher/InPlaceImageRules.h, read by
in_place.py), it is that rule in its words; the rules that only a loaded image has are worded here.

check_smm_image(image) refuses (PackagingError) a Pe32Image that breaks one, trying them in this order:
1. a driver's subsystem: EFI boot-service driver (11) or EFI runtime driver (12);
2. the section alignment is a power of two (in-place rule), and at least a page, so that SMM can give each
   section's pages their own protection;
3. section by section, in table order: its stored bytes lie in the file (in-place rule), it starts on the section
   alignment, and it is not both writable and executable;
4. no two sections overlap in memory (taken in RVA order, the first that begins before the end of one taken
   before it is named); a section occupies its VirtualSize from its RVA (its SizeOfRawData when that is 0);
5. the size of image covers every section;
6. the entry point lies in a section (in-place rule);
7. every relocated word lies inside the size of image.
A section that stores nothing and needs nothing in memory (both sizes 0) is left out, as the in-place rules leave
it out. The image's own format (a PE32 for IA-32, with sections and base relocations) is Pe32Image's check.
"""
import re

from . import in_place
from .alignment import is_power_of_two
from .errors import PackagingError

SMM_PAGE = 0x1000
EFI_BOOT_SERVICE_DRIVER, EFI_RUNTIME_DRIVER = 11, 12
DRIVER_SUBSYSTEMS = (EFI_BOOT_SERVICE_DRIVER, EFI_RUNTIME_DRIVER)
IMAGE_SCN_CNT_CODE = 0x00000020
IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_MEM_WRITE = 0x80000000
RELOCATED_WORD = 4

# %I is a section's number (from 1), %F the value found, %E the value expected or the limit passed.
RULES = {
    "SUBSYSTEM": "the subsystem is %F, not a driver's (0xB, boot-service driver, or 0xC, runtime driver)",
    "PAGE_ALIGNMENT": "the section alignment is %F, less than a page (%E)",
    "SECTION_BOUNDARY": "section %I starts at %F, off the section alignment %E",
    "SECTION_WRITABLE_CODE": "section %I is both writable and executable (characteristics %F)",
    "SECTION_OVERLAP": "section %I (RVAs %F to %E) overlaps another section in memory",
    "IMAGE_SIZE": "the image size is %F, less than the %E its sections reach",
    "RELOCATION": "a relocated word at RVA %F lies outside the image's %E bytes",
}


def refusal(rule, found=0, expected=0, section=0):
    """The refusal of `rule`: one of RULES, or an in-place rule (RULE_... without the prefix)."""
    if rule in RULES:
        values = {"I": str(section), "F": f"0x{found:X}", "E": f"0x{expected:X}"}
        text = re.sub(r"%([IFE])", lambda match: values[match.group(1)], RULES[rule])
    else:
        text = in_place.rule_text(rule, found, expected, section)
    return PackagingError(f"the PE32 image cannot be loaded into SMRAM: {text}")


def memory_size(place):
    return place.virtual_size or place.raw_size


def check_smm_image(image):
    if image.subsystem not in DRIVER_SUBSYSTEMS:
        raise refusal("SUBSYSTEM", image.subsystem)
    alignment = image.section_alignment
    if not is_power_of_two(alignment):
        raise refusal("SECTION_ALIGNMENT", alignment)
    if alignment < SMM_PAGE:
        raise refusal("PAGE_ALIGNMENT", alignment, SMM_PAGE)
    placed = [s for s in image.section_places() if s.virtual_size or s.raw_size]
    for s in placed:
        if s.raw_offset + s.raw_size > len(image.data):
            raise refusal("SECTION_EXTENT", s.raw_offset, s.raw_offset + s.raw_size, s.number)
        if s.rva % alignment:
            raise refusal("SECTION_BOUNDARY", s.rva, alignment, s.number)
        code = s.characteristics & (IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_CNT_CODE)
        if code and s.characteristics & IMAGE_SCN_MEM_WRITE:
            raise refusal("SECTION_WRITABLE_CODE", s.characteristics, 0, s.number)
    reached = 0  # the furthest end of the sections taken so far, in RVA order (a stable sort keeps table order)
    for s in sorted(placed, key=lambda s: s.rva):
        if s.rva < reached:
            raise refusal("SECTION_OVERLAP", s.rva, s.rva + memory_size(s), s.number)
        reached = max(reached, s.rva + memory_size(s))
    if image.size_of_image < reached:
        raise refusal("IMAGE_SIZE", image.size_of_image, reached)
    if not any(s.rva <= image.entry_point < s.rva + memory_size(s) for s in placed):
        raise refusal("ENTRY_POINT", image.entry_point)
    outside = next((rva for rva in image.relocations if rva + RELOCATED_WORD > image.size_of_image), None)
    if outside is not None:
        raise refusal("RELOCATION", outside, image.size_of_image)
