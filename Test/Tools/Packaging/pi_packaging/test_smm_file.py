"""SMM driver files: the section order, the image kept as given, the attributes, and what is refused."""
import pathlib
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parents[3] / "Tools/Packaging"), str(HERE.parent)]

from pe_fixture import make_pe32  # noqa: E402
from pi_packaging import (EFI_FV_FILETYPE_SMM, PackagingError, Pe32Image, TeImage, build_smm_driver_file,  # noqa: E402
                          guid_bytes, parse_file, parse_sections)
from pi_packaging.ffs_file import FFS_ATTRIB_CHECKSUM  # noqa: E402

NAME = guid_bytes("5E2C9A41-7B3D-4F60-8C1A-2D9E4B7F0A63")
SMM_BASE_PROTOCOL = guid_bytes("F4CCBFB7-F6E0-47FD-9DD4-10A8F150C191")
PAGE = 0x1000


class SmmDriverFileTest(unittest.TestCase):
    def test_sections_in_order_around_the_image_as_given(self):
        # The others store less than they occupy, or are written to: the SMM core loads the image, so it need
        # not be able to run in place.
        for what, image_bytes in (("stored as it runs", make_pe32(align=PAGE)),
                                  ("zero fill at load", make_pe32(align=PAGE, text_virtual_size=0x1800)),
                                  ("writable data", make_pe32(align=PAGE, text_characteristics=0xC0000040))):
            with self.subTest(what):
                image = Pe32Image(image_bytes)
                built = build_smm_driver_file(NAME, image, [SMM_BASE_PROTOCOL], ui="TarnvaleSmm", version="1.0.0")
                self.assertEqual(built[23], 0xF8)
                file = parse_file(built)
                self.assertEqual((file.name, file.type, file.attributes), (NAME, EFI_FV_FILETYPE_SMM, FFS_ATTRIB_CHECKSUM))
                sections = parse_sections(file.data)
                self.assertEqual([s.type for s in sections], [0x1C, 0x10, 0x15, 0x14])
                self.assertEqual(sections[0].body, b"\x02" + SMM_BASE_PROTOCOL + b"\x08")
                self.assertEqual(sections[1].body, image_bytes)
                self.assertEqual(sections[2].body, "TarnvaleSmm\0".encode("utf-16-le"))
                self.assertEqual(sections[3].body, b"\0\0" + "1.0.0\0".encode("utf-16-le"))

    def test_no_dependency_is_true(self):
        file = parse_file(build_smm_driver_file(NAME, Pe32Image(make_pe32(align=PAGE)), []))
        self.assertEqual([(s.type, s.body) for s in parse_sections(file.data)][0], (0x1C, b"\x06\x08"))

    def test_refusals(self):
        cases = [
            ("32-byte sections", Pe32Image(make_pe32()), "section alignment is 0x20: an SMM driver's sections"),
            ("TE image", TeImage.from_pe32(Pe32Image(make_pe32())), "a PE32 image, not a TE image"),
            ("section stored past the file", Pe32Image(make_pe32(align=PAGE, text_raw_size=0x3000)),
             "section 1 \\(offsets 0x1000 to 0x4000\\) lies outside the image's stored bytes"),
        ]
        for what, image, message in cases:
            with self.subTest(what), self.assertRaisesRegex(PackagingError, message):
                build_smm_driver_file(NAME, image, [SMM_BASE_PROTOCOL])


if __name__ == "__main__":
    unittest.main()
