# SPDX-License-Identifier: BSD-2-Clause-Patent
"""PEIM files: the section order, the pad that puts the image's base on its alignment, the attributes."""
import pathlib
import sys
import unittest
from types import SimpleNamespace

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parents[3] / "Tools/Packaging"), str(HERE.parent)]

from pe_fixture import make_pe32  # noqa: E402
from pi_packaging import PackagingError, Pe32Image, build_peim_file, guid_bytes, parse_file, parse_sections  # noqa: E402
from pi_packaging.ffs_file import EFI_FV_FILETYPE_PEIM, FFS_ATTRIB_CHECKSUM, data_alignment  # noqa: E402

NAME = guid_bytes("3C1F7E5A-2B9D-4E61-9A47-D20E6B1583C4")
BOOT_MODE_PPI = guid_bytes("7408D748-FC8C-4EE6-9288-C4BEC092A410")


class PeimFileTest(unittest.TestCase):
    def test_sections_in_order_with_the_image_on_its_alignment(self):
        image = Pe32Image(make_pe32())
        file = parse_file(build_peim_file(NAME, image, [BOOT_MODE_PPI], ui="TarnvalePeim", version="1.0.0"))
        self.assertEqual((file.name, file.type), (NAME, EFI_FV_FILETYPE_PEIM))
        self.assertTrue(file.attributes & FFS_ATTRIB_CHECKSUM)
        self.assertEqual(data_alignment(file.attributes), 128)
        sections = parse_sections(file.data)
        self.assertEqual([s.type for s in sections], [0x1B, 0x19, 0x10, 0x15, 0x14])
        self.assertEqual(sections[0].body, b"\x02" + BOOT_MODE_PPI + b"\x08")
        self.assertEqual(sections[2].body, image.data)
        self.assertEqual(sections[2].body_offset % 32, 0)
        self.assertEqual(sections[3].body, "TarnvalePeim\0".encode("utf-16-le"))
        self.assertEqual(sections[4].body, b"\0\0" + "1.0.0\0".encode("utf-16-le"))

    def test_pad_puts_the_base_on_the_alignment_with_the_least_bytes(self):
        # first_rva: where the first stored byte lies in the image's address space (a TE image starts late).
        for alignment in (1, 4, 16, 32, 64, 4096):
            for first_rva in (0, 0x148, 0x150, 0x1F8):
                image = SimpleNamespace(data=bytes(64), section_type=0x12, first_rva=first_rva,
                                        section_alignment=alignment, check_in_place=lambda: None)
                with self.subTest(alignment=alignment, first_rva=hex(first_rva)):
                    file = parse_file(build_peim_file(NAME, image, [BOOT_MODE_PPI]))
                    sections = parse_sections(file.data)
                    image_section = sections[-1]
                    self.assertEqual((image_section.body_offset - first_rva) % alignment, 0)
                    self.assertGreaterEqual(data_alignment(file.attributes), alignment)
                    pad = image_section.offset - 24  # after the 22-byte dependency section and its 2 fill bytes
                    self.assertLess(pad, max(alignment, 4) + 4)

    def test_refuses_an_image_that_cannot_be_aligned(self):
        image = SimpleNamespace(data=bytes(8), section_type=0x12, first_rva=0x146, section_alignment=32, check_in_place=lambda: None)
        with self.assertRaisesRegex(PackagingError, "cannot be put on its 0x20-byte alignment"):
            build_peim_file(NAME, image, [])


if __name__ == "__main__":
    unittest.main()
