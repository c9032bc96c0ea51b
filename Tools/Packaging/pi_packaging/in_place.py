# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The rules an image must meet to execute in place, where it is stored, and their refusals, in the words of
the project's own in-place loader: both read them from Platform/PeiDispatcher/InPlaceImageRules.h.

check_in_place(...) takes an image's section table and places in RVAs, as the loader does; Pe32Image and
TeImage call it from their check_in_place()."""
import os
import re
from dataclasses import dataclass

from .alignment import is_power_of_two
from .errors import PackagingError

RULES_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Platform", "PeiDispatcher",
                            "InPlaceImageRules.h")
_DEFINE = re.compile(r'^#define IN_PLACE_(\w+) (?:"([^"\\]*)"|(0x[0-9A-Fa-f]+|\d+))', re.MULTILINE)


def read_rules(path=RULES_HEADER):
    """{name without IN_PLACE_: text or number} of the header's definitions."""
    try:
        with open(path, encoding="utf-8") as header:
            found = _DEFINE.findall(header.read())
    except (OSError, UnicodeDecodeError) as error:
        raise PackagingError(f"cannot read the in-place rules {path}: {error}") from None
    return {name: text if number == "" else int(number, 0) for name, text, number in found}


RULES = read_rules()
FORBIDDEN_CHARACTERISTICS = RULES["FORBIDDEN_SECTION_CHARACTERISTICS"]


def rule_text(rule, found=0, expected=0, section=0, detail=0):
    """The loader's words for `rule` (RULE_... without the prefix) with its values filled in."""
    values = {"I": str(section), "F": f"0x{found:X}", "E": f"0x{expected:X}", "D": f"0x{detail:X}"}
    return re.sub(r"%([IFED])", lambda match: values[match.group(1)], RULES["RULE_" + rule])


def refusal(form, rule, found=0, expected=0, section=0, in_place=True, detail=0):
    how = "cannot run in place" if in_place else "is malformed"
    return PackagingError(f"the {form} image {how}: {rule_text(rule, found, expected, section, detail)}")


@dataclass
class SectionPlace:
    number: int  # from 1, as the loader counts
    virtual_size: int
    rva: int
    raw_size: int
    raw_offset: int  # where its bytes are stored, as an offset of the PE32 file
    characteristics: int


def check_in_place(form, sections, headers_end, stored_end, entry_point, section_alignment=None, image_size=None):
    """Refuses the image (`form`: PE32 or TE) unless it runs where it is stored: in RVAs, `headers_end` is where
    section data may begin and `stored_end` where the stored bytes end. The rules are tried in the header's
    order, as the loader tries them; `section_alignment` and `image_size` are PE32's (None for TE)."""
    if not sections:
        raise refusal(form, "NO_SECTIONS")
    if section_alignment is not None and not is_power_of_two(section_alignment):
        raise refusal(form, "SECTION_ALIGNMENT", section_alignment)
    if image_size is not None and image_size > stored_end:
        raise refusal(form, "IMAGE_SIZE", image_size, stored_end)
    placed = [s for s in sections if s.virtual_size or s.raw_size]  # an empty section has nothing to place
    for s in placed:
        if s.raw_offset != s.rva:
            raise refusal(form, "SECTION_NOT_IN_PLACE", s.raw_offset, s.rva, s.number)
        if s.virtual_size > s.raw_size:
            raise refusal(form, "SECTION_VIRTUAL_SIZE", s.virtual_size, s.raw_size, s.number)
        if s.rva < headers_end or s.rva + s.raw_size > stored_end:
            raise refusal(form, "SECTION_EXTENT", s.rva, s.rva + s.raw_size, s.number)
        if s.characteristics & FORBIDDEN_CHARACTERISTICS:
            raise refusal(form, "SECTION_WRITABLE", s.characteristics, 0, s.number)
    reached = 0  # the furthest end of the sections taken so far, in RVA order (a stable sort keeps table order)
    for s in sorted(placed, key=lambda s: s.rva):
        if s.rva < reached:
            raise refusal(form, "SECTION_OVERLAP", s.rva, s.rva + s.raw_size, s.number)
        reached = max(reached, s.rva + s.raw_size)
    if not any(s.rva <= entry_point < s.rva + s.raw_size for s in sections):
        raise refusal(form, "ENTRY_POINT", entry_point)
