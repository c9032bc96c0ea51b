# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Firmware volumes: header, checksum and block map as built; what parsing refuses; nested volumes."""
import pathlib
import struct
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parents[3] / "Tools/Packaging")]

from pi_packaging import PackagingError, build_file, guid_bytes, pad_file, parse_volume  # noqa: E402
from pi_packaging.checksums import checksum16  # noqa: E402
from pi_packaging.ffs_file import EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, alignment_attributes  # noqa: E402
from pi_packaging.guids import FFS_V2_GUID  # noqa: E402
from pi_packaging.sections import EFI_SECTION_FIRMWARE_VOLUME_IMAGE, section  # noqa: E402
from pi_packaging.volume import EFI_FVB2_ERASE_POLARITY, FLASH_VOLUME_ATTRIBUTES, empty_volume  # noqa: E402

NAME = guid_bytes("3C1F7E5A-2B9D-4E61-9A47-D20E6B1583C4")
VOLUME_NAME = guid_bytes("6938079B-B503-4E3D-9D24-B28337A25806")


def raw_file(alignment):
    return build_file(NAME, 0x01, bytes(8), alignment_attributes(alignment))


def with_file(volume, offset, file):
    data = bytearray(volume)
    data[offset:offset + len(file)] = file
    return bytes(data)


def reseal_header(volume, header_length=72):
    data = bytearray(volume)
    struct.pack_into("<H", data, 50, 0)
    struct.pack_into("<H", data, 50, checksum16(data[:header_length]))
    return bytes(data)


class HeaderTest(unittest.TestCase):
    def test_empty_volume_layout(self):
        volume = empty_volume(0x10000, 0x1000, alignment=128)
        self.assertEqual(volume[16:32], FFS_V2_GUID)
        self.assertEqual(struct.unpack_from("<Q4sIHHHBB", volume, 32),
                         (0x10000, b"_FVH", FLASH_VOLUME_ATTRIBUTES | EFI_FVB2_ERASE_POLARITY | 7 << 16, 72,
                          struct.unpack_from("<H", volume, 50)[0], 0, 0, 2))
        self.assertEqual(struct.unpack_from("<4I", volume, 56), (16, 0x1000, 0, 0))
        self.assertEqual(sum(struct.unpack_from("<36H", volume)) & 0xFFFF, 0)
        self.assertEqual(volume[72:], b"\xff" * (0x10000 - 72))
        parsed = parse_volume(volume)
        self.assertEqual((parsed.files, parsed.free_offset, parsed.alignment, parsed.block_map), ([], 72, 128, [(16, 0x1000)]))

    def test_named_volume_keeps_its_name_in_a_pad_file(self):
        parsed = parse_volume(empty_volume(0x2000, 0x1000, name=VOLUME_NAME))
        self.assertEqual(parsed.name, VOLUME_NAME)
        self.assertEqual([(f.offset, f.type, f.size) for f in parsed.files], [(72, 0xF0, 44)])

    def test_every_flipped_header_byte_is_caught(self):
        volume = empty_volume(0x2000, 0x1000)
        for offset in range(72):
            broken = bytearray(volume)
            broken[offset] ^= 0x01
            with self.subTest(offset=offset), self.assertRaises(PackagingError):
                parse_volume(bytes(broken))

    def test_refuses_a_block_map_that_does_not_cover_the_volume(self):
        volume = bytearray(empty_volume(0x2000, 0x1000))
        struct.pack_into("<I", volume, 56, 1)
        with self.assertRaisesRegex(PackagingError, "block map covers 0x1000 bytes, the volume is 0x2000"):
            parse_volume(reseal_header(volume))

    def test_refuses_sizes_that_are_not_whole_blocks(self):
        with self.assertRaisesRegex(PackagingError, "not a whole number of 0x1000-byte blocks"):
            empty_volume(0x1800, 0x1000)


class FileSpaceTest(unittest.TestCase):
    def test_refusals(self):
        volume = empty_volume(0x2000, 0x1000, alignment=16)

        def after_pad(size, file):
            return with_file(with_file(volume, 72, pad_file(size)), 72 + size, file)

        cases = [
            ("non-erased free space", with_file(volume, 0x1000, b"\x00"), "free space at 0x1000 is not erased"),
            ("data off its alignment", after_pad(24, raw_file(16)), "at 0x60: its data is not on its 0x10-byte alignment"),
            ("file more aligned than the volume", after_pad(32, raw_file(128)),
             "needs 0x80-byte alignment; the volume's base is only 0x10-byte aligned"),
            ("file past the end", with_file(empty_volume(0x1000, 0x1000), 72, build_file(NAME, 0x01, bytes(0x1000))),
             "cannot hold"),
        ]
        for what, data, message in cases:
            with self.subTest(what), self.assertRaisesRegex(PackagingError, message):
                parse_volume(data)
        self.assertEqual(parse_volume(after_pad(32, raw_file(16))).files[1].name, NAME)

    def test_nested_volumes_are_parsed(self):
        inner = with_file(empty_volume(0x1000, 0x1000), 72, build_file(NAME, 0x01, bytes(8)))
        outer = with_file(empty_volume(0x2000, 0x1000), 72, build_file(VOLUME_NAME, EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE,
                                                                  section(EFI_SECTION_FIRMWARE_VOLUME_IMAGE, inner)))
        parsed = parse_volume(outer)
        (nested,) = parsed.volumes[72]
        self.assertEqual([f.name for f in nested.files], [NAME])


if __name__ == "__main__":
    unittest.main()
