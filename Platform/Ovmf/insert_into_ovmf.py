#!/usr/bin/python3
"""Writes a copy of Debian's OVMF for IA-32 flash image with firmware files added to its PEI volume.

  insert_into_ovmf.py --firmware OVMF32_CODE_4M.secboot.fd --file FIRST.ffs [--file NEXT.ffs ...] --out OUT.fd

The files go into the PEI volume's free space in the order given (so the PEI core finds them in that order),
each with its image rebased to the address it runs at: the volume's run-time base, read from the images already
in it, plus the image's offset in the volume. The volume is recompressed and the flash image rebuilt with every
other volume where it was. The output is parsed back and checked, and UEFIExtract must find every added file
with valid checksums, before anything is written. It never writes over its input. On a refusal it prints one
line, 'insert_into_ovmf: <problem>', exits 1 and writes nothing.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ovmf_layout  # noqa: E402
import uefiextract_files  # noqa: E402
from ovmf_layout import LayoutError  # noqa: E402
from pi_packaging import EFI_FV_FILETYPE_FFS_PAD, PackagingError, guid_text, image_base_of, insert_file, parse_file  # noqa: E402,E501
from pi_packaging.images import image_from_section  # noqa: E402
from pi_packaging.outputs import read_input, write_all  # noqa: E402
from pi_packaging.placement import image_rva0_in_file, image_sections  # noqa: E402

PEIM_SUBTYPE = "PEI module"


def insert(firmware, files):
    """(new flash image, [(file name, volume offset, image bases)]) for the files added in order."""
    ovmf = ovmf_layout.read_ovmf(firmware)
    volume = ovmf.pei_volume.data
    placements = []
    for file in files:
        volume, offset = insert_file(volume, file, ovmf.pei_base)
        parsed = parse_file(file)
        placements.append((parsed.name, offset, image_base_of(volume[offset:offset + parsed.size])))
    return ovmf.with_pei_volume(volume), placements


def verify(original, output, files, placements):
    """Parses the output back: everything but the added files is as it was, and each added file is where it was
    placed, with each image equal to the given one rebased to run there."""
    before, after = ovmf_layout.read_ovmf(original), ovmf_layout.read_ovmf(output)
    if after.data[after.sec_offset:] != before.data[before.sec_offset:] or after.sec_offset != before.sec_offset:
        raise LayoutError("the SEC volume did not stay where it was, as it was")
    if after.pei_base != before.pei_base:
        raise LayoutError(f"the PEI volume now runs at 0x{after.pei_base:X}, not 0x{before.pei_base:X}")
    start, size = before.pei_section.body_offset, before.pei_volume.size
    if (after.decompressed[:start] != before.decompressed[:start]
            or after.decompressed[start + size:] != before.decompressed[start + size:]):
        raise LayoutError("a compressed volume other than the PEI volume changed")
    kept = before.pei_volume.free_offset
    if after.pei_volume.data[:kept] != before.pei_volume.data[:kept]:
        raise LayoutError("a file that was in the PEI volume changed")
    added = [f for f in after.pei_volume.files if f.offset >= kept and f.type != EFI_FV_FILETYPE_FFS_PAD]
    if [(f.name, f.offset) for f in added] != [(name, offset) for name, offset, _ in placements]:
        raise LayoutError("the PEI volume does not hold the added files where they were placed")
    for file, (name, offset, bases) in zip(files, placements):
        given = parse_file(file)
        placed_file = parse_file(after.pei_volume.data[offset:offset + given.size])
        for given_section, placed, base in zip(image_sections(given), image_sections(placed_file), bases):
            image = image_from_section(given_section.type, given_section.body)
            expected_base = after.pei_base + offset + image_rva0_in_file(placed_file, placed, image)
            if base != expected_base or placed.body != image.rebased(expected_base).data:
                raise LayoutError(f"the image of file {given.name_text} is not the given image rebased to "
                                  f"0x{expected_base:X}")


def check_with_uefiextract(path, placements):
    names = [guid_text(name) for name, _, _ in placements]
    for name, report in uefiextract_files.find_files(path, names).items():
        if report is None:
            raise LayoutError(f"UEFIExtract does not find file {name} in the output")
        if report.subtype != PEIM_SUBTYPE or not report.checksums_valid:
            raise LayoutError(f"UEFIExtract reads file {name} as '{report.subtype}', header checksum "
                              f"{report.header_checksum}, data checksum {report.data_checksum}")


def arguments(argv):
    parser = argparse.ArgumentParser(prog="insert_into_ovmf", description=__doc__.splitlines()[0])
    parser.add_argument("--firmware", required=True, help="the flash image to start from; it is only read")
    parser.add_argument("--file", action="append", required=True, help="a firmware file to add, in order")
    parser.add_argument("--out", required=True, help="where to write the new flash image")
    parser.add_argument("--report", action="store_true", help="print where each file went")
    return parser.parse_args(argv)


def same_file(a, b):
    if os.path.exists(b):
        return os.path.samefile(a, b)
    return os.path.realpath(a) == os.path.realpath(b)


def main(argv):
    args = arguments(argv)
    try:
        if same_file(args.firmware, args.out):
            raise PackagingError(f"the output {args.out} is the input: this tool never writes over its input")
        firmware = read_input(args.firmware, "firmware image")
        files = [read_input(path, "firmware file") for path in args.file]
        output, placements = insert(firmware, files)
        verify(firmware, output, files, placements)
        write_all({args.out: output}, check=lambda staged: check_with_uefiextract(staged[args.out], placements))
    except PackagingError as error:
        print(f"insert_into_ovmf: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"insert_into_ovmf: cannot write {args.out}: {error.strerror}", file=sys.stderr)
        return 1
    if args.report:
        for (name, offset, bases), path in zip(placements, args.file):
            print(f"{os.path.basename(path)}: file {guid_text(name)} at PEI volume offset 0x{offset:X}, image base "
                  + ", ".join(f"0x{base:X}" for base in bases))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
