# SPDX-License-Identifier: BSD-2-Clause-Patent
"""PE32 images: what the packaging refuses, and rebasing through the base relocations."""
import pathlib
import struct
import sys
import unittest

import pefile

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parents[3] / "Tools/Packaging"), str(HERE.parent)]

from pe_fixture import BASE, PLAIN_WORD, SITES, make_pe32, reloc_directory, word  # noqa: E402
from pi_packaging import PackagingError, Pe32Image  # noqa: E402

IMAGE_BASE_FIELD = 0x58 + 28
SIZE_OF_IMAGE_FIELD = 0x58 + 56
NUMBER_OF_SECTIONS_FIELD = 0x46
SECTION_TABLE, SECTION_HEADER = 0x58 + 0xE0, 40
SAME = object()  # a loaded image is refused with the same words


def patched(image, offset, value):
    data = bytearray(image)
    struct.pack_into("<I", data, offset, value)
    return bytes(data)


def after_a_zero_header(image, characteristics):
    """The image with an all-zero second section header and its .reloc header moved to third place with these
    characteristics: a reader that stops at the zero header never sees it."""
    data = bytearray(image)
    second, third = SECTION_TABLE + SECTION_HEADER, SECTION_TABLE + 2 * SECTION_HEADER
    data[third:third + SECTION_HEADER] = data[second:second + SECTION_HEADER]
    data[second:second + SECTION_HEADER] = bytes(SECTION_HEADER)
    struct.pack_into("<H", data, NUMBER_OF_SECTIONS_FIELD, 3)
    struct.pack_into("<I", data, third + 36, characteristics)
    return bytes(data)


class RebaseTest(unittest.TestCase):
    def test_rebase_equals_the_image_made_for_that_base(self):
        for new_base in (BASE + 0x10000, BASE - 0x20, 0xFFFE00A0, 0):
            with self.subTest(base=hex(new_base)):
                rebased = Pe32Image(make_pe32()).rebased(new_base)
                self.assertEqual(rebased.data, make_pe32(base=new_base))
                self.assertEqual(rebased.image_base, new_base)

    def test_only_the_relocated_words_and_the_base_field_change(self):
        original = make_pe32()
        rebased = Pe32Image(original).rebased(BASE + 0x1000).data
        changed = {i for i in range(len(original)) if original[i] != rebased[i]}
        self.assertTrue(changed <= set().union(*(range(s, s + 4) for s in SITES + (IMAGE_BASE_FIELD,))))
        for site in SITES:
            self.assertEqual(word(rebased, site), word(original, site) + 0x1000)
        self.assertEqual(word(rebased, 0x204), PLAIN_WORD)

    def test_a_set_pe_checksum_is_recomputed(self):
        rebased = Pe32Image(make_pe32(checksum=0x1234)).rebased(BASE + 0x1000).data
        pe = pefile.PE(data=rebased)
        self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())

    def test_the_whole_image_lies_below_4_gib(self):
        size = Pe32Image(make_pe32()).size_of_image
        for base, fits in ((0x100000000 - size, True), (0x100000000 - size + 0x20, False), (0xFFFFFF00, False)):
            with self.subTest(base=hex(base)):
                if fits:  # it may end exactly at 4 GiB
                    self.assertEqual(Pe32Image(make_pe32()).rebased(base).data, make_pe32(base=base))
                else:
                    with self.assertRaisesRegex(PackagingError, f"the image at 0x{base:X} .* would not lie below 4 GiB"):
                        Pe32Image(make_pe32()).rebased(base)


class RefusalTest(unittest.TestCase):
    def test_refusals_name_the_problem(self):
        dir64 = bytearray(reloc_directory(SITES))
        struct.pack_into("<H", dir64, 8, 0xA000)  # a 64-bit relocation
        in_place = "the PE32 image cannot run in place: "
        # (what, image, message, what a loaded image such as an SMM driver's gets: SAME refusal, None for none,
        # or another refusal, where the in-place rules name an earlier fault)
        cases = [
            ("not a PE at all", b"\x7fELF" + bytes(0x400), "not a PE image", SAME),
            ("x86-64", make_pe32(machine=0x8664), "not an IA-32 image: machine 0x8664", SAME),
            ("PE32+", make_pe32(magic=0x20B), "not a PE32 image", SAME),
            ("relocations stripped", make_pe32(relocations=False), "has no base relocations", SAME),
            ("relocations stripped by the flag alone", make_pe32(characteristics=0x103), "has no base relocations",
             SAME),
            ("64-bit relocation", make_pe32(reloc_entries=bytes(dir64)), "relocation of type 10", SAME),
            ("relocation block cut", make_pe32(reloc_entries=reloc_directory(SITES)[:-2] + b"\x09"), "relocation block",
             SAME),
            ("no sections", make_pe32(number_of_sections=0), "the image has no sections", SAME),
            ("file shorter than its sections", make_pe32()[:-0x20],
             "directory at RVA 0x240 \\(0x10 bytes\\) lies outside the image", SAME),
            ("file shorter than a section", make_pe32(text_raw_size=0x60, text_virtual_size=0x60)[:-0x10],
             in_place + "the image size is 0x260, more than the 0x250 bytes stored",
             "section 1 \\(offsets 0x200 to 0x260\\) lies outside the image's stored bytes"),
            ("section stored past the file", make_pe32(text_raw_size=0x1000),
             "section 1 \\(offsets 0x200 to 0x1200\\) lies outside", SAME),
            ("section moved in the file", make_pe32(text_raw=0x220),
             in_place + "section 1 is stored at offset 0x220 but runs at 0x200: not stored as it runs", None),
            ("section longer at run time", make_pe32(text_virtual_size=0x60),
             in_place + "section 1 needs 0x60 bytes in memory, more than the 0x40 it stores", None),
            ("image larger than the file", patched(make_pe32(), SIZE_OF_IMAGE_FIELD, 0x300),
             in_place + "the image size is 0x300, more than the 0x260 bytes stored", None),
            ("writable section", make_pe32(text_characteristics=0xE0000020),
             in_place + "section 1 is writable or uninitialised \\(characteristics 0xE0000020\\)", None),
            ("uninitialised data", make_pe32(text_characteristics=0x60000080),
             in_place + "section 1 is writable or uninitialised \\(characteristics 0x60000080\\)", None),
            ("writable section after an empty one", after_a_zero_header(make_pe32(), 0xC0000040),
             in_place + "section 3 is writable or uninitialised \\(characteristics 0xC0000040\\)", None),
            ("sections that overlap", make_pe32(text_raw_size=0x60),
             in_place + "section 2 \\(offsets 0x240 to 0x260\\) overlaps another section's stored bytes", None),
            ("entry point in no section", make_pe32(entry_point=0x100),
             in_place + "the entry point 0x100 lies in none of the image's sections", None),
            ("section alignment 0", make_pe32(section_alignment=0),
             in_place + "the section alignment is 0x0, not a power of two", None),
        ]
        for what, image, message, loaded in cases:
            with self.subTest(what):
                with self.assertRaises(PackagingError) as raised:
                    Pe32Image(image).check_in_place()
                self.assertRegex(str(raised.exception), message)
                self.assertNotIn("\n", str(raised.exception))
                if loaded is None:
                    Pe32Image(image).check_stored()  # what a loader copies first need not run in place
                else:
                    with self.assertRaisesRegex(PackagingError, message if loaded is SAME else loaded):
                        Pe32Image(image).check_stored()

    def test_a_relocation_outside_the_image_is_refused_at_rebase(self):
        image = Pe32Image(make_pe32(reloc_entries=reloc_directory(SITES + (0x2FE,))))
        with self.assertRaisesRegex(PackagingError, "relocation at RVA 0x2FE lies outside"):
            image.rebased(BASE + 0x1000)


if __name__ == "__main__":
    unittest.main()
