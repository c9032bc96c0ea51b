# SPDX-License-Identifier: BSD-2-Clause-Patent
"""TE images made from PE32 ones: the header fields, the bytes kept, the rebase, relocations dropped with the
stripped headers, and the headers that are refused."""
import pathlib
import struct
import sys
import unittest

import pefile

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parents[3] / "Tools/Packaging"), str(HERE.parent)]

from pe_fixture import BASE, SITES, make_pe32, reloc_directory  # noqa: E402
from pi_packaging import PackagingError, Pe32Image, TeImage  # noqa: E402

TE_HEADER = struct.Struct("<2sHBBHIIQIIII")


def te_of(image_bytes):
    return TeImage.from_pe32(Pe32Image(image_bytes))


class FromPe32Test(unittest.TestCase):
    def test_header_fields_come_from_the_pe32_headers(self):
        pe_bytes = make_pe32()
        pe = pefile.PE(data=pe_bytes)
        stripped = pe.sections[0].get_file_offset()  # everything before the section headers goes
        directories = pe.OPTIONAL_HEADER.DATA_DIRECTORY
        te = te_of(pe_bytes).data
        self.assertEqual(TE_HEADER.unpack_from(te), (
            b"VZ", pe.FILE_HEADER.Machine, pe.FILE_HEADER.NumberOfSections, pe.OPTIONAL_HEADER.Subsystem, stripped,
            pe.OPTIONAL_HEADER.AddressOfEntryPoint, pe.OPTIONAL_HEADER.BaseOfCode, pe.OPTIONAL_HEADER.ImageBase,
            directories[5].VirtualAddress, directories[5].Size, directories[6].VirtualAddress, directories[6].Size))
        self.assertEqual(te[40:], pe_bytes[stripped:])

    def test_rebase_equals_the_te_form_of_the_image_made_for_that_base(self):
        for new_base in (BASE + 0x10000, 0xFFFDFF60, BASE - 0x1000):
            with self.subTest(base=hex(new_base)):
                rebased = te_of(make_pe32()).rebased(new_base)
                self.assertEqual(rebased.data, te_of(make_pe32(base=new_base)).data)
                self.assertEqual(rebased.image_base, new_base)

    def test_relocations_in_the_stripped_headers_are_dropped(self):
        stripped = te_of(make_pe32()).stripped_size
        # (a relocated word's RVA, kept): words of the headers the TE form no longer holds go; a word from the
        # first byte kept (RVA StrippedSize: the first section header's) on stays.
        for site, kept in ((0x0A0, False), (stripped - 4, False), (stripped, True)):
            with self.subTest(site=hex(site)):
                directory = reloc_directory((site,) + SITES)
                pe = Pe32Image(make_pe32(reloc_entries=directory))
                te = TeImage.from_pe32(pe)
                self.assertEqual(pe.relocations, [site, *SITES])
                expected = [site, *SITES] if kept else list(SITES)
                self.assertEqual(te.relocations, expected)
                self.assertEqual(TeImage(te.data).relocations, expected)
                if not kept:
                    self.assertEqual(te.rebased(BASE + 0x1000).data,
                                     te_of(make_pe32(base=BASE + 0x1000, reloc_entries=directory)).data)

    def test_the_whole_image_lies_below_4_gib(self):
        te = te_of(make_pe32())
        end = te.first_rva + len(te.data)  # RVA past the last stored byte
        for base, fits in ((0x100000000 - end, True), (0x100000000 - end + 0x20, False)):
            with self.subTest(base=hex(base)):
                if fits:  # it may end exactly at 4 GiB
                    self.assertEqual(te.rebased(base).data, te_of(make_pe32(base=base)).data)
                else:
                    with self.assertRaisesRegex(PackagingError, "would not lie below 4 GiB"):
                        te.rebased(base)

    def test_section_alignment_kept_or_read_back_from_the_section_addresses(self):
        self.assertEqual(te_of(make_pe32()).section_alignment, 0x20)
        # The TE header keeps no alignment: the largest the section addresses (0x200, 0x240) show.
        self.assertEqual(TeImage(te_of(make_pe32()).data).section_alignment, 0x40)


class RefusalTest(unittest.TestCase):
    def test_broken_headers_are_refused(self):
        good = te_of(make_pe32()).data

        def patched(offset, layout, value):
            data = bytearray(good)
            struct.pack_into(layout, data, offset, value)
            return bytes(data)

        stripped = struct.unpack_from("<H", good, 6)[0]
        cases = [
            ("signature", patched(0, "<2s", b"MZ"), "not a TE image: signature"),
            ("machine", patched(2, "<H", 0x8664), "not an IA-32 TE image"),
            ("StrippedSize too small", patched(6, "<H", stripped - 8), "StrippedSize 0x130 does not fit"),
            ("StrippedSize too large", patched(6, "<H", stripped + 8), "StrippedSize 0x140 does not fit"),
            ("StrippedSize below the header", patched(6, "<H", 16), "smaller than the TE header"),
            ("no relocations", patched(28, "<I", 0), "no base relocations"),
            ("section moved", patched(40 + 20, "<I", 0x220),
             "the TE image cannot run in place: section 1 is stored at offset 0x220 but runs at 0x200"),
            ("writable section", patched(40 + 36, "<I", 0xE0000020),
             r"section 1 is writable or uninitialised \(characteristics 0xE0000020\)"),
            ("too many sections", patched(4, "<B", 200), "cannot hold 200 section headers"),
            ("cut", good[:30], "too short"),
        ]
        for what, data, message in cases:
            with self.subTest(what), self.assertRaisesRegex(PackagingError, message):
                TeImage(data).check_in_place()


if __name__ == "__main__":
    unittest.main()
