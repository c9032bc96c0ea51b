# SPDX-License-Identifier: BSD-2-Clause-Patent
"""SMM driver files: the section order, the image kept as given, the attributes, what is refused when one is built,
and what a given SMM file must hold for the SMM core to load anything from it."""
import pathlib
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parents[3] / "Tools/Packaging"), str(HERE.parent)]

from pe_fixture import make_pe32  # noqa: E402
from pi_packaging import (EFI_FV_FILETYPE_SMM, PackagingError, Pe32Image, TeImage, build_file,  # noqa: E402
                          build_smm_driver_file, guid_bytes, parse_file, parse_sections)
from pi_packaging.ffs_file import FFS_ATTRIB_CHECKSUM  # noqa: E402
from pi_packaging.sections import join_sections, section  # noqa: E402
from pi_packaging.smm_file import check_smm_driver_file  # noqa: E402

NAME = guid_bytes("5E2C9A41-7B3D-4F60-8C1A-2D9E4B7F0A63")
SMM_BASE_PROTOCOL = guid_bytes("F4CCBFB7-F6E0-47FD-9DD4-10A8F150C191")
PAGE = 0x1000
SMM_DEPEX, PEI_DEPEX, PE32, TE, RAW = 0x1C, 0x1B, 0x10, 0x12, 0x19
DEPEX = b"\x02" + SMM_BASE_PROTOCOL + b"\x08"


class SmmDriverFileTest(unittest.TestCase):
    def test_sections_in_order_around_the_image_as_given(self):
        # The others store less than they occupy, or are written to: the SMM core loads the image, so it need
        # not be able to run in place.
        for what, image_bytes in (("stored as it runs", make_pe32(align=PAGE)),
                                  ("zero fill at load",
                                   make_pe32(align=PAGE, text_raw_size=0x40, text_virtual_size=0x800)),
                                  ("writable data", make_pe32(align=PAGE, text_characteristics=0xC0000040)),
                                  ("a runtime driver", make_pe32(align=PAGE, subsystem=12))):
            with self.subTest(what):
                image = Pe32Image(image_bytes)
                built = build_smm_driver_file(NAME, image, [SMM_BASE_PROTOCOL], ui="TarnvaleSmm", version="1.0.0")
                self.assertEqual(built[23], 0xF8)
                file = parse_file(built)
                self.assertEqual((file.name, file.type, file.attributes),
                                 (NAME, EFI_FV_FILETYPE_SMM, FFS_ATTRIB_CHECKSUM))
                sections = parse_sections(file.data)
                self.assertEqual([s.type for s in sections], [0x1C, 0x10, 0x15, 0x14])
                self.assertEqual(sections[0].body, DEPEX)
                self.assertEqual(sections[1].body, image_bytes)
                self.assertEqual(sections[2].body, "TarnvaleSmm\0".encode("utf-16-le"))
                self.assertEqual(sections[3].body, b"\0\0" + "1.0.0\0".encode("utf-16-le"))
                check_smm_driver_file(file)  # what is built is what a given file must be

    def test_no_dependency_is_true(self):
        file = parse_file(build_smm_driver_file(NAME, Pe32Image(make_pe32(align=PAGE)), []))
        self.assertEqual([(s.type, s.body) for s in parse_sections(file.data)][0], (0x1C, b"\x06\x08"))

    def test_refusals(self):
        # Each SMM rule is a row of the packager's command-line refusals; here, the two that are the library's own.
        cases = [
            ("TE image", TeImage.from_pe32(Pe32Image(make_pe32())), "a PE32 image, not a TE image"),
            ("32-byte sections", Pe32Image(make_pe32()), "cannot be loaded into SMRAM: the section alignment is 0x20"),
        ]
        for what, image, message in cases:
            with self.subTest(what), self.assertRaisesRegex(PackagingError, message):
                build_smm_driver_file(NAME, image, [SMM_BASE_PROTOCOL])

    def test_a_given_smm_file_must_hold_a_loadable_driver(self):
        image = make_pe32(align=PAGE)
        te = TeImage.from_pe32(Pe32Image(make_pe32())).data
        cases = [
            ("no sections", [], "holds no sections: nothing to load"),
            ("a RAW section only", [(RAW, b"data")], "holds 0 PE32 sections; a driver is one"),
            ("a TE image", [(SMM_DEPEX, DEPEX), (TE, te)], "holds a TE image: the SMM core loads PE32 images only"),
            ("two images", [(SMM_DEPEX, DEPEX), (PE32, image), (PE32, image)], "holds 2 PE32 sections"),
            ("no dependency expression", [(PE32, image)], "holds 0 SMM dependency expressions; the SMM core loads"),
            ("a PEI dependency expression", [(PEI_DEPEX, DEPEX), (PE32, image)], "holds 0 SMM dependency expressions"),
            ("a PEI one besides", [(SMM_DEPEX, DEPEX), (PEI_DEPEX, DEPEX), (PE32, image)],
             "holds a PEI dependency expression: a PEIM's"),
            ("a dependency expression without END", [(SMM_DEPEX, DEPEX[:-1]), (PE32, image)], "has no END"),
            ("an image the SMM core cannot load", [(SMM_DEPEX, DEPEX), (PE32, make_pe32(align=PAGE, subsystem=10))],
             "cannot be loaded into SMRAM: the subsystem is 0xA"),
        ]
        for what, sections, message in cases:
            with self.subTest(what):
                data = join_sections([section(kind, body) for kind, body in sections])
                file = parse_file(build_file(NAME, EFI_FV_FILETYPE_SMM, data))
                with self.assertRaisesRegex(PackagingError, f"^SMM file {file.name_text}[ :].*{message}"):
                    check_smm_driver_file(file)


if __name__ == "__main__":
    unittest.main()
