# SPDX-License-Identifier: BSD-2-Clause-Patent
"""GUID text and bytes in the PI layout, and GUIDs read from C headers."""
import os
import pathlib
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[3]
sys.path[:0] = [str(ROOT / "Tools/Packaging")]

from pi_packaging import PackagingError, guid_argument, guid_bytes, guid_from_header, guid_text  # noqa: E402

CALLER_ID = "3C1F7E5A-2B9D-4E61-9A47-D20E6B1583C4"
CALLER_ID_BYTES = bytes.fromhex("5A7E1F3C 9D2B 614E 9A47 D20E6B1583C4".replace(" ", ""))


class GuidTextTest(unittest.TestCase):
    def test_pi_byte_order_both_ways(self):
        self.assertEqual(guid_bytes(CALLER_ID), CALLER_ID_BYTES)
        self.assertEqual(guid_text(CALLER_ID_BYTES), CALLER_ID)
        self.assertEqual(guid_bytes(CALLER_ID.lower()), CALLER_ID_BYTES)

    def test_refuses_what_is_not_a_guid(self):
        for text in ("", "3C1F7E5A-2B9D-4E61-9A47-D20E6B1583C", "3C1F7E5A2B9D4E619A47D20E6B1583C4",
                     "3C1F7E5A-2B9D-4E61-9A47-D20E6B1583CG", "{3C1F7E5A-2B9D-4E61-9A47-D20E6B1583C4}"):
            with self.subTest(text=text), self.assertRaisesRegex(PackagingError, "not a GUID"):
                guid_bytes(text)


class HeaderGuidTest(unittest.TestCase):
    def header(self, text):
        handle, path = tempfile.mkstemp(suffix=".h")
        with os.fdopen(handle, "w") as out:
            out.write(text)
        self.addCleanup(os.remove, path)
        return path

    def test_the_project_header_names_the_caller_id(self):
        header = ROOT / "Include/Guid/TarnvalePeimFile.h"
        self.assertEqual(guid_from_header(header, "TARNVALE_PEIM_FILE_GUID"), CALLER_ID_BYTES)
        self.assertEqual(guid_argument(f"{header}:TARNVALE_PEIM_FILE_GUID"), CALLER_ID_BYTES)
        self.assertEqual(guid_argument(CALLER_ID), CALLER_ID_BYTES)

    def test_one_line_and_continued_definitions(self):
        for text in ("#define G {0x3C1F7E5A,0x2B9D,0x4E61,{0x9A,0x47,0xD2,0x0E,0x6B,0x15,0x83,0xC4}}\n",
                     "#define OTHER 1\n  # define G \\\n  { 0x3C1F7E5A, 0x2B9D, 0x4E61, \\\n"
                     "    { 0x9A, 0x47, 0xD2, 0x0E, 0x6B, 0x15, 0x83, 0xC4 } }\n"):
            with self.subTest(text=text):
                self.assertEqual(guid_from_header(self.header(text), "G"), CALLER_ID_BYTES)

    def test_refuses_a_missing_or_malformed_definition(self):
        cases = [
            ("#define GG {0x1,0x2,0x3,{0,1,2,3,4,5,6,7}}\n", "does not define G"),
            ("#define G 42\n", "G .* is not a GUID initialiser"),
            ("#define G {0x1,0x2,0x3,{0,1,2,3,4,5,6}}\n", "is not a GUID initialiser"),
            ("#define G {0x1,0x12345,0x3,{0,1,2,3,4,5,6,7}}\n", "out of range"),
        ]
        for text, message in cases:
            with self.subTest(text=text), self.assertRaisesRegex(PackagingError, message):
                guid_from_header(self.header(text), "G")
        with self.assertRaisesRegex(PackagingError, "cannot read"):
            guid_from_header("/nonexistent/header.h", "G")


if __name__ == "__main__":
    unittest.main()
