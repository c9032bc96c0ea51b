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

    def test_refuses_a_base_that_would_pass_4_gib(self):
        with self.assertRaisesRegex(PackagingError, "below 4 GiB"):
            Pe32Image(make_pe32()).rebased(0xFFFFFF00)


class RefusalTest(unittest.TestCase):
    def test_refusals_name_the_problem(self):
        dir64 = bytearray(reloc_directory(SITES))
        struct.pack_into("<H", dir64, 8, 0xA000)  # a 64-bit relocation
        cases = [
            ("not a PE at all", b"\x7fELF" + bytes(0x400), "not a PE image"),
            ("x86-64", make_pe32(machine=0x8664), "not an IA-32 image: machine 0x8664"),
            ("PE32+", make_pe32(magic=0x20B), "not a PE32 image"),
            ("relocations stripped", make_pe32(relocations=False), "has no base relocations"),
            ("section moved in the file", make_pe32(text_raw=0x220), "section .text is stored at file offset 0x220"),
            ("section longer at run time", make_pe32(text_virtual_size=0x60), "section .text runs as 0x60 bytes"),
            ("file shorter than the image", make_pe32()[:-0x20], "lies outside the image"),
            ("64-bit relocation", make_pe32(reloc_entries=bytes(dir64)), "relocation of type 10"),
            ("relocation block cut", make_pe32(reloc_entries=reloc_directory(SITES)[:-2] + b"\x09"), "relocation block"),
        ]
        for what, image, message in cases:
            with self.subTest(what), self.assertRaises(PackagingError) as raised:
                Pe32Image(image).check_in_place()
            self.assertRegex(str(raised.exception), message)
            self.assertNotIn("\n", str(raised.exception))

    def test_a_relocation_outside_the_image_is_refused_at_rebase(self):
        image = Pe32Image(make_pe32(reloc_entries=reloc_directory(SITES + (0x2FE,))))
        with self.assertRaisesRegex(PackagingError, "relocation at RVA 0x2FE lies outside"):
            image.rebased(BASE + 0x1000)


if __name__ == "__main__":
    unittest.main()
