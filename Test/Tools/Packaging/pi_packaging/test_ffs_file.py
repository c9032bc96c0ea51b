# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Firmware files: checksums catch a flipped byte, state bits for both erase polarities, data alignment
attributes, large files and the 24-bit limit."""
import pathlib
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parents[3] / "Tools/Packaging")]

from pi_packaging import PackagingError, build_file, guid_bytes, parse_file  # noqa: E402
from pi_packaging.ffs_file import (EFI_FILE_DELETED, EFI_FV_FILETYPE_PEIM, FFS_ATTRIB_CHECKSUM,  # noqa: E402
                                   FILE_WRITTEN, alignment_attributes, data_alignment)
from pi_packaging.sections import section  # noqa: E402

NAME = guid_bytes("3C1F7E5A-2B9D-4E61-9A47-D20E6B1583C4")
DATA = section(0x19, bytes(range(1, 41)))
STATE = 23


class ChecksumTest(unittest.TestCase):
    def test_sums_and_fixed_value(self):
        file = build_file(NAME, EFI_FV_FILETYPE_PEIM, DATA, FFS_ATTRIB_CHECKSUM)
        header = bytearray(file[:24])
        header[17] = header[STATE] = 0  # counted as zero in the header sum
        self.assertEqual(sum(header) & 0xFF, 0)
        self.assertEqual((sum(file[24:]) + file[17]) & 0xFF, 0)
        self.assertEqual(build_file(NAME, EFI_FV_FILETYPE_PEIM, DATA)[17], 0xAA)

    def test_every_flipped_byte_is_caught(self):
        # (attributes, bytes a flip must be caught in): without FFS_ATTRIB_CHECKSUM the data goes unchecked, but
        # the data checksum byte must still hold the fixed 0xAA.
        cases = [(FFS_ATTRIB_CHECKSUM, None), (0, range(24))]
        for attributes, covered in cases:
            file = build_file(NAME, EFI_FV_FILETYPE_PEIM, DATA, attributes)
            parse_file(file)
            for offset in covered or range(len(file)):
                if offset == STATE:
                    continue  # the state changes as a file is written; it is not summed
                for bit in (0x01, 0x80):
                    broken = bytearray(file)
                    broken[offset] ^= bit
                    with self.subTest(attributes=attributes, offset=offset, bit=bit), self.assertRaises(PackagingError):
                        parse_file(bytes(broken))

    def test_messages_name_the_checksum(self):
        file = bytearray(build_file(NAME, EFI_FV_FILETYPE_PEIM, DATA, FFS_ATTRIB_CHECKSUM))
        for offset, message in ((18, "bad header checksum"), (40, "bad data checksum")):
            broken = bytearray(file)
            broken[offset] ^= 1
            with self.subTest(message), self.assertRaisesRegex(PackagingError, f"3C1F7E5A-.* at 0x0 has a {message}"):
                parse_file(bytes(broken))


class StateTest(unittest.TestCase):
    def test_finished_state_for_each_polarity(self):
        for polarity, stored in ((1, 0xF8), (0, 0x07)):
            with self.subTest(polarity=polarity):
                file = build_file(NAME, EFI_FV_FILETYPE_PEIM, DATA, erase_polarity=polarity)
                self.assertEqual(file[STATE], stored)
                self.assertEqual(parse_file(file, polarity).state, FILE_WRITTEN)
                with self.assertRaisesRegex(PackagingError, "not a finished file"):
                    parse_file(file, 1 - polarity)

    def test_unfinished_and_deleted_files(self):
        file = bytearray(build_file(NAME, EFI_FV_FILETYPE_PEIM, DATA))
        for stored, finished in ((0xFE, False), (0xFC, False), (0xD8, False), (0xE8, True)):
            file[STATE] = stored
            with self.subTest(state=hex(stored)):
                if finished:
                    self.assertEqual(parse_file(bytes(file)).state, FILE_WRITTEN | EFI_FILE_DELETED)
                else:
                    with self.assertRaisesRegex(PackagingError, "not a finished file"):
                        parse_file(bytes(file))


class AlignmentTest(unittest.TestCase):
    def test_attribute_is_the_smallest_that_covers(self):
        cases = [(1, 0x00, 1), (8, 0x08, 16), (16, 0x08, 16), (32, 0x10, 128), (128, 0x10, 128), (4096, 0x28, 4096),
                 (8192, 0x30, 32768), (65536, 0x38, 65536), (0x20000, 0x02, 0x20000), (0x1000000, 0x3A, 0x1000000)]
        for alignment, attributes, granted in cases:
            with self.subTest(alignment=alignment):
                self.assertEqual(alignment_attributes(alignment), attributes)
                self.assertEqual(data_alignment(attributes), granted)

    def test_refuses_what_no_attribute_encodes(self):
        for alignment, message in ((24, "not a power of two"), (0x2000000, "no file data alignment reaches")):
            with self.subTest(alignment=alignment), self.assertRaisesRegex(PackagingError, message):
                alignment_attributes(alignment)


class SizeTest(unittest.TestCase):
    def test_large_file_header_and_where_it_is_allowed(self):
        file = build_file(NAME, EFI_FV_FILETYPE_PEIM, DATA, FFS_ATTRIB_CHECKSUM, large=True)
        parsed = parse_file(file)
        self.assertEqual((parsed.header_size, parsed.size, parsed.data), (32, 32 + len(DATA), DATA))
        with self.assertRaisesRegex(PackagingError, "large file, which FFSv2 does not allow"):
            parse_file(file, allow_large=False)

    def test_24_bit_limit(self):
        self.assertEqual(len(build_file(NAME, EFI_FV_FILETYPE_PEIM, bytes(0xFFFFFF - 24))), 0xFFFFFF)
        with self.assertRaisesRegex(PackagingError, "more than a 24-bit size holds"):
            build_file(NAME, EFI_FV_FILETYPE_PEIM, bytes(0xFFFFFF - 23))

    def test_refuses_a_size_past_the_data(self):
        file = build_file(NAME, EFI_FV_FILETYPE_PEIM, DATA)
        with self.assertRaisesRegex(PackagingError, "cannot hold"):
            parse_file(file[:-1])


if __name__ == "__main__":
    unittest.main()
