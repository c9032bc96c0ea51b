# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Section encodings (UI, version, pad, 24-bit limit), reading section lists with encapsulations, and
dependency expressions."""
import lzma
import pathlib
import struct
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parents[3] / "Tools/Packaging")]

from pi_packaging import PackagingError, depex, guid_bytes, parse_sections  # noqa: E402
from pi_packaging.guids import LZMA_SECTION_GUID  # noqa: E402
from pi_packaging.sections import (EFI_SECTION_GUID_DEFINED, EFI_SECTION_RAW, EFI_SECTION_USER_INTERFACE,  # noqa: E402
                                   join_sections, pad_section, section, ui_section, version_section)

BOOT_MODE_PPI = guid_bytes("7408D748-FC8C-4EE6-9288-C4BEC092A410")
OTHER_PPI = guid_bytes("0065D394-9951-4144-82A3-0AFC8579C251")


class EncodingTest(unittest.TestCase):
    def test_leaf_sections_byte_for_byte(self):
        cases = [
            (ui_section("Ab"), b"\x0a\x00\x00\x15" + "Ab\0".encode("utf-16-le")),
            (version_section("1.0", 7), b"\x0e\x00\x00\x14\x07\x00" + "1.0\0".encode("utf-16-le")),
            (pad_section(4), b"\x04\x00\x00\x19"),
            (pad_section(12), b"\x0c\x00\x00\x19" + bytes(8)),
            (section(0x10, b"MZ"), b"\x06\x00\x00\x10MZ"),
        ]
        for built, expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(built, expected)

    def test_refusals(self):
        cases = [
            (lambda: section(EFI_SECTION_RAW, bytes(MAX_BODY + 1)), "more than a 24-bit size holds"),
            (lambda: ui_section("\U0001F600"), "cannot be a UCS-2 string"),
            (lambda: version_section("1", 0x10000), "does not fit 16 bits"),
            (lambda: pad_section(6), "pad section cannot be 6 bytes"),
        ]
        for build, message in cases:
            with self.subTest(message), self.assertRaisesRegex(PackagingError, message):
                build()
        self.assertEqual(len(section(EFI_SECTION_RAW, bytes(MAX_BODY))), 0xFFFFFE)

    def test_sections_start_4_byte_aligned(self):
        data = join_sections([section(0x19, b"x"), section(0x19, b"yy"), section(0x19, b"")])
        self.assertEqual([s.offset for s in parse_sections(data)], [0, 8, 16])
        self.assertEqual(data[5:8], bytes(3))


MAX_BODY = 0xFFFFFE - 4  # the largest body whose size stays under the extended-size marker


class ParseTest(unittest.TestCase):
    def test_opens_encapsulating_sections(self):
        inner = join_sections([ui_section("In"), section(EFI_SECTION_RAW, b"raw")])
        lzma_body = lzma.compress(inner, format=lzma.FORMAT_ALONE)
        guided = section(EFI_SECTION_GUID_DEFINED, LZMA_SECTION_GUID + struct.pack("<HH", 24, 1) + lzma_body)
        plain = section(EFI_SECTION_GUID_DEFINED, bytes(16) + struct.pack("<HH", 24, 0) + inner)
        uncompressed = section(0x01, struct.pack("<IB", len(inner), 0) + inner)
        for what, data in (("LZMA", guided), ("no processing", plain), ("not compressed", uncompressed)):
            with self.subTest(what):
                (outer,) = parse_sections(data)
                self.assertEqual([s.type for s in outer.children], [EFI_SECTION_USER_INTERFACE, EFI_SECTION_RAW])
                self.assertEqual(outer.children[1].body, b"raw")

    def test_extended_size_only_where_allowed(self):
        data = struct.pack("<3sBI", b"\xff\xff\xff", EFI_SECTION_RAW, 10) + b"ab"
        (item,) = parse_sections(data)
        self.assertEqual((item.header_size, item.size, item.body), (8, 10, b"ab"))
        with self.assertRaisesRegex(PackagingError, "extended size"):
            parse_sections(data, allow_large=False)

    def test_refuses_sections_that_do_not_fit(self):
        cases = [
            (b"\x08\x00\x00\x19abc", "cannot hold"),
            (b"\x02\x00\x00\x19", "cannot hold"),
            (section(0x19, b"ab") + b"\x00\x00\x05", "cut short"),
            (section(EFI_SECTION_GUID_DEFINED, bytes(16) + struct.pack("<HH", 90, 0)), "bad data offset"),
            (section(EFI_SECTION_GUID_DEFINED, LZMA_SECTION_GUID + struct.pack("<HH", 24, 1) + b"junk"),
             "does not decompress"),
        ]
        for data, message in cases:
            with self.subTest(message), self.assertRaisesRegex(PackagingError, message):
                parse_sections(data)


class DependencyExpressionTest(unittest.TestCase):
    def test_bytes(self):
        cases = [
            ([BOOT_MODE_PPI], b"\x02" + BOOT_MODE_PPI + b"\x08"),
            ([BOOT_MODE_PPI, OTHER_PPI], b"\x02" + BOOT_MODE_PPI + b"\x02" + OTHER_PPI + b"\x03\x08"),
            ([], b"\x06\x08"),
        ]
        for guids, program in cases:
            with self.subTest(count=len(guids)):
                self.assertEqual(depex.all_of(guids), program)
        self.assertEqual(depex.decode(depex.all_of([BOOT_MODE_PPI, OTHER_PPI])),
                         ["PUSH 7408D748-FC8C-4EE6-9288-C4BEC092A410", "PUSH 0065D394-9951-4144-82A3-0AFC8579C251",
                          "AND", "END"])

    def test_refuses_malformed_programs(self):
        push = b"\x02" + BOOT_MODE_PPI
        cases = [
            (push, "no END"),
            (push + b"\x08\x08", "does not end in END"),
            (push + push + b"\x08", "does not end in END"),
            (push + b"\x03\x08", "more values than it pushed"),
            (b"\x08", "more values than it pushed"),
            (b"\x02" + BOOT_MODE_PPI[:5], "inside a PUSH operand"),
            (b"\x00" + BOOT_MODE_PPI + b"\x08", "unknown opcode 0x00"),
        ]
        for program, message in cases:
            with self.subTest(message), self.assertRaisesRegex(PackagingError, message):
                depex.decode(program)


if __name__ == "__main__":
    unittest.main()
