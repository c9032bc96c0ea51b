# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Placing files in volumes: first fit with pad files, the rebase for the run-time address, moving a placed
file, and the refusals."""
import pathlib
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parents[3] / "Tools/Packaging"), str(HERE.parent)]

from pe_fixture import SITES, make_pe32, word  # noqa: E402
from pi_packaging import (PackagingError, Pe32Image, TeImage, build_file, build_peim_file, build_volume,  # noqa: E402
                          guid_bytes, image_base_of, insert_file, parse_sections, parse_volume, place_file,
                          variants)
from pi_packaging.placement import _first_fit  # noqa: E402
from pi_packaging.volume import empty_volume  # noqa: E402

NAME = guid_bytes("3C1F7E5A-2B9D-4E61-9A47-D20E6B1583C4")
OTHER = guid_bytes("0065D394-9951-4144-82A3-0AFC8579C251")
BASE = 0xFFFE0000


FORMS = {0x10: lambda data: Pe32Image(data), 0x12: lambda data: TeImage.from_pe32(Pe32Image(data))}


def peim(name=NAME, form=0x10):
    return build_peim_file(name, FORMS[form](make_pe32()), [OTHER], ui="T", version="1")


def image_in(volume, offset, form=0x10):
    file = parse_volume(volume).files
    placed = next(f for f in file if f.offset == offset)
    (image,) = [s for s in parse_sections(placed.data) if s.type == form]
    return offset + placed.header_size + image.body_offset, image.body


class FirstFitTest(unittest.TestCase):
    def test_offsets(self):
        # (free space starts at, header size, data alignment) -> file offset; a gap is none or a whole pad file.
        cases = [((72, 24, 128), 104), ((104, 24, 128), 104), ((96, 24, 128), 232), ((72, 24, 16), 72),
                 ((80, 24, 16), 104), ((72, 24, 1), 72), ((64, 32, 128), 96), ((72, 32, 128), 96), ((80, 32, 128), 224)]
        for arguments, offset in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(_first_fit(*arguments), offset)

    def test_volume_with_two_files(self):
        raw = build_file(OTHER, 0x01, b"raw data")
        volume, offsets = build_volume([peim(), raw], 0x2000, 0x1000, BASE)
        parsed = parse_volume(volume)
        self.assertEqual([(f.offset, f.type) for f in parsed.files], [(72, 0xF0), (104, 0x06), (offsets[1], 0x01)])
        self.assertEqual(offsets[0], 104)
        self.assertEqual(offsets[1], (offsets[0] + parsed.files[1].size + 7) // 8 * 8)
        self.assertEqual(parsed.alignment, 128)


    def test_a_file_may_end_exactly_at_the_volume_end(self):
        room = 0x1000 - 72 - 24  # the data a raw file at the first offset can hold in a 0x1000-byte volume
        for data_size, fits in ((room, True), (room + 1, False)):
            with self.subTest(data_size=hex(data_size)):
                file = build_file(OTHER, 0x01, bytes(data_size))
                if fits:
                    volume, offset = insert_file(empty_volume(0x1000, 0x1000), file, BASE)
                    self.assertEqual(offset + len(file), len(volume))
                    self.assertEqual(parse_volume(volume).files[0].size, len(file))
                else:
                    with self.assertRaisesRegex(PackagingError, "does not fit in the volume"):
                        insert_file(empty_volume(0x1000, 0x1000), file, BASE)

    def test_pad_files_read_as_erased(self):
        for polarity, erased in ((1, 0xFF), (0, 0x00)):
            with self.subTest(erase_polarity=polarity):
                volume = empty_volume(0x1000, 0x1000, alignment=128, erase_polarity=polarity)
                volume, offset = insert_file(volume, peim(), BASE)  # data on 128 bytes: a pad file before it
                (pad, placed) = parse_volume(volume).files
                self.assertEqual((pad.type, pad.offset, placed.offset), (0xF0, 72, offset))
                self.assertEqual(pad.data, bytes([erased]) * (offset - 72 - 24))


class RebaseInPlaceTest(unittest.TestCase):
    def test_image_runs_at_its_address_in_the_volume(self):
        for form in FORMS:
            for volume_base in (BASE, 0x820000):
                with self.subTest(form=form, base=hex(volume_base)):
                    volume, (offset,) = build_volume([peim(form=form)], 0x1000, 0x1000, volume_base)
                    image_offset, image = image_in(volume, offset, form)
                    first_rva = FORMS[form](make_pe32()).first_rva
                    base = volume_base + image_offset - first_rva  # where the image's RVA 0 lies
                    self.assertEqual(base % 0x20, 0)
                    self.assertEqual(image, FORMS[form](make_pe32(base=base)).data)
                    self.assertEqual(image_base_of(volume[offset:offset + parse_volume(volume).files[1].size]), [base])

    def test_without_rebase_the_image_stays_as_linked(self):
        volume, (offset,) = build_volume([peim()], 0x1000, 0x1000, BASE, rebase=False)
        self.assertEqual(image_in(volume, offset)[1], make_pe32())

    def test_a_placed_file_moves_without_being_laid_out_again(self):
        file = peim()
        once = place_file(file, BASE, 104)
        for base, offset in ((0x820000, 0x27280 - 24), (BASE, 104 + 128)):
            with self.subTest(base=hex(base), offset=hex(offset)):
                self.assertEqual(place_file(once, base, offset), place_file(file, base, offset))
                self.assertEqual(len(place_file(once, base, offset)), len(file))

    def test_relocated_words_follow_the_image(self):
        volume, (offset,) = build_volume([peim()], 0x1000, 0x1000, BASE)
        image_offset, image = image_in(volume, offset)
        for site in SITES:
            self.assertEqual(word(image, site), BASE + image_offset + site)


class RefusalTest(unittest.TestCase):
    def test_refusals_leave_the_volume_alone(self):
        small = empty_volume(0x1000, 0x1000, alignment=128)
        full, _ = build_volume([peim()], 0x1000, 0x1000, BASE)
        cases = [
            ("does not fit", empty_volume(0x200, 0x200, alignment=128), BASE, "does not fit in the volume"),
            ("volume less aligned than the file", empty_volume(0x1000, 0x1000, alignment=16), BASE,
             "needs 0x80-byte alignment; the volume's base is only 0x10-byte aligned"),
            ("base off the volume's alignment", small, BASE + 0x40, "volume base 0xFFFE0040 is off"),
            ("name already there", full, BASE, "already holds a file 3C1F7E5A"),
        ]
        for what, volume, base, message in cases:
            before = bytes(volume)
            with self.subTest(what), self.assertRaisesRegex(PackagingError, message):
                insert_file(volume, peim(), base)
            self.assertEqual(volume, before)

    def test_place_refuses_an_offset_off_the_data_alignment(self):
        for offset in (108, 112, 232 - 8):
            with self.subTest(offset=offset), self.assertRaisesRegex(PackagingError, "needs 0x80-byte alignment"):
                place_file(peim(), BASE, offset)
        with self.assertRaisesRegex(PackagingError, "its data would run at 0xFFFE00C0, off its 0x80-byte alignment"):
            place_file(peim(), BASE + 0x40, 104)


class VariantTest(unittest.TestCase):
    def test_one_te_field_changes_and_the_file_stays_sound(self):
        volume, (offset,) = build_volume([peim(form=0x12)], 0x1000, 0x1000, BASE)
        for field, value, message in (("Signature", 0x5A57, "signature"), ("StrippedSize", 0x168, "StrippedSize")):
            with self.subTest(field):
                broken = variants.volume_with_te_field(volume, NAME, field, value)
                changed = [i for i in range(len(volume)) if volume[i] != broken[i]]
                image_offset = image_in(volume, offset, 0x12)[0]
                self.assertTrue(all(i in (offset + 16, offset + 17) or image_offset <= i < image_offset + 40
                                    for i in changed), changed)
                file = parse_volume(broken).files[1]  # checksums still right
                with self.assertRaisesRegex(PackagingError, message):
                    image_base_of(broken[file.offset:file.offset + file.size])
        with self.assertRaisesRegex(PackagingError, "holds no TE section"):
            variants.file_with_te_field(peim(), "Signature", 0)
        with self.assertRaisesRegex(PackagingError, "no TE header field 'Magic'"):
            variants.file_with_te_field(peim(form=0x12), "Magic", 0)


if __name__ == "__main__":
    unittest.main()
