#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Writes a copy of Debian's OVMF for IA-32 flash image with PEIMs added to its PEI volume and SMM drivers to
its DXE volume.

  insert_into_ovmf.py --firmware OVMF32_CODE_4M.secboot.fd --file FIRST.ffs [--file NEXT.ffs ...] --out OUT.fd

Each file goes by its type. A PEIM (0x06) goes into the PEI volume's free space, with its image rebased to the
address it runs at: the volume's run-time base, read from the images already in it, plus the image's offset in
the volume. An SMM driver (0x0A) goes into the DXE volume's free space as it is given: the SMM core copies its
image into SMRAM and relocates it there. Files go in the order given (so the cores find them in that order).
A file's name must be new to the whole image (the cores find files by name in every volume). Each file given is
one whole file (no bytes past its size). An SMM driver must hold what the SMM core loads: one SMM dependency
expression and one PE32 image that the SMM rules accept (Tools/Packaging/pi_packaging/smm_rules.py).
The volumes are recompressed and the flash image rebuilt with every other volume where it was. The output is
parsed back and checked, and UEFIExtract must find every added file, as a module of its type, with valid
checksums, before anything is written. It never writes over its inputs, under any name or link. On success it
prints one line naming what it wrote; on a refusal one line, 'insert_into_ovmf: <problem>', and it writes
nothing; SIGTERM or Ctrl-C removes what it staged and says so in one line.
"""
import os
import sys
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ovmf_layout  # noqa: E402
import uefiextract_files  # noqa: E402
from ovmf_layout import LayoutError  # noqa: E402
from pi_packaging import (EFI_FV_FILETYPE_FFS_PAD, EFI_FV_FILETYPE_PEIM, EFI_FV_FILETYPE_SMM,  # noqa: E402
                          PackagingError, guid_text, image_base_of, insert_file, parse_file)
from pi_packaging.cli import ToolParser, run_tool  # noqa: E402
from pi_packaging.images import image_from_section  # noqa: E402
from pi_packaging.outputs import check_outputs, read_input, write_all  # noqa: E402
from pi_packaging.placement import image_rva0_in_file, image_sections, polarity_of  # noqa: E402
from pi_packaging.smm_file import check_smm_driver_file  # noqa: E402

REFUSES = (
    "a firmware not laid out as Debian's OVMF for IA-32 is (the line says what was found instead)",
    "a file that is not a finished firmware file, has bytes past its size, is neither a PEIM nor an SMM driver, "
    "or is given twice", "a file whose name a file of the firmware already has, in any volume",
    "an SMM driver with no sections, a TE image, no PE32 image or more than one, not exactly one SMM dependency "
    "expression, a PEI dependency expression, or an image the SMM core cannot load",
    "a PEIM whose image cannot run in place", "a file that does not fit its volume's free space",
    "an output UEFIExtract does not read back as holding every added file with valid checksums")


@dataclass(frozen=True)
class Destination:
    volume: str  # "PEI" or "DXE": which volume of the firmware takes the file
    rebased: bool  # whether its image runs where it lies, and so is rebased for that place
    subtype: str  # what UEFIExtract calls a file of this type


DESTINATIONS = {
    EFI_FV_FILETYPE_PEIM: Destination("PEI", True, "PEI module"),
    EFI_FV_FILETYPE_SMM: Destination("DXE", False, "SMM module"),
}


@dataclass
class Placement:
    name: bytes
    destination: Destination
    offset: int  # in its volume
    bases: list  # the base of each image in the file as placed


def volume_of(ovmf, which):
    return ovmf.pei_volume if which == "PEI" else ovmf.dxe_volume


def destination_of(file_bytes):
    file = parse_file(file_bytes, polarity_of(file_bytes))
    if len(file_bytes) > file.size:
        raise PackagingError(f"file {file.name_text} is 0x{file.size:X} bytes by its header, and "
                             f"{len(file_bytes) - file.size} more bytes follow it: give one whole file, nothing after")
    if file.type not in DESTINATIONS:
        raise PackagingError(f"file {file.name_text} is of type 0x{file.type:02X}; this tool adds PEIMs (0x06) to the "
                             "PEI volume and SMM drivers (0x0A) to the DXE volume")
    if file.type == EFI_FV_FILETYPE_SMM:
        check_smm_driver_file(file)
    return file, DESTINATIONS[file.type]


def insert(firmware, files):
    """(new flash image, [Placement]) for the files added in order."""
    ovmf = ovmf_layout.read_ovmf(firmware)
    parsed = [destination_of(f) for f in files]
    names = [file.name for file, _ in parsed]
    twice = next((file for file, _ in parsed if names.count(file.name) > 1), None)
    if twice is not None:
        raise PackagingError(f"file {twice.name_text} is given twice")
    held = ovmf.file_names()
    taken = next((file for file, _ in parsed if file.name in held), None)
    if taken is not None:
        raise PackagingError(f"the firmware already holds a file named {taken.name_text}, in {held[taken.name]}: "
                             "a core would find one of the two")
    volumes = {"PEI": ovmf.pei_volume.data, "DXE": ovmf.dxe_volume.data}
    placements = []
    for file_bytes, (file, destination) in zip(files, parsed):
        where = destination.volume
        if not destination.rebased and polarity_of(file_bytes) != volume_of(ovmf, where).erase_polarity:
            raise PackagingError(f"file {file.name_text} was written for erase polarity {polarity_of(file_bytes)}; "
                                 f"the {where} volume has {volume_of(ovmf, where).erase_polarity}, and this file is "
                                 "added as it is given")
        base = ovmf.pei_base if destination.rebased else None
        volumes[where], offset = insert_file(volumes[where], file_bytes, base, rebase=destination.rebased)
        placed = volumes[where][offset:offset + file.size]
        placements.append(Placement(file.name, destination, offset, image_base_of(placed)))
    changed = {which.lower(): volumes[which] for which in volumes
               if volumes[which] is not volume_of(ovmf, which).data}
    return ovmf.with_volumes(**changed), placements


def verify(original, output, files, placements):
    """Parses the output back: everything but the added files is as it was, and each added file is where it was
    placed: a PEIM with each image equal to the given one rebased to run there, an SMM driver byte for byte the
    given file."""
    before, after = ovmf_layout.read_ovmf(original), ovmf_layout.read_ovmf(output)
    if after.data[after.sec_offset:] != before.data[before.sec_offset:] or after.sec_offset != before.sec_offset:
        raise LayoutError("the SEC volume did not stay where it was, as it was")
    if after.pei_base != before.pei_base:
        raise LayoutError(f"the PEI volume now runs at 0x{after.pei_base:X}, not 0x{before.pei_base:X}")
    outside = _outside_volumes(before)
    if [after.decompressed[a:b] for a, b in outside] != [before.decompressed[a:b] for a, b in outside]:
        raise LayoutError("the compressed section changed outside the PEI and DXE volumes")
    for which in ("PEI", "DXE"):
        old, new = volume_of(before, which), volume_of(after, which)
        if new.data[:old.free_offset] != old.data[:old.free_offset]:
            raise LayoutError(f"a file that was in the {which} volume changed")
        added = [f for f in new.files if f.offset >= old.free_offset and f.type != EFI_FV_FILETYPE_FFS_PAD]
        expected = [(p.name, p.offset) for p in placements if p.destination.volume == which]
        if [(f.name, f.offset) for f in added] != expected:
            raise LayoutError(f"the {which} volume does not hold the added files where they were placed")
    for file, placement in zip(files, placements):
        placed = volume_of(after, placement.destination.volume).data[placement.offset:placement.offset + len(file)]
        if placement.destination.rebased:
            _check_rebased(file, placed, placement, after.pei_base)
        elif placed != file:
            raise LayoutError(f"file {guid_text(placement.name)} in the {placement.destination.volume} volume is not "
                              "byte for byte the given file")


def _outside_volumes(ovmf):
    """The (start, end) ranges of the decompressed section that lie outside the PEI and DXE volumes."""
    bodies = sorted((s.body_offset, s.body_offset + v.size)
                    for s, v in ((ovmf.pei_section, ovmf.pei_volume), (ovmf.dxe_section, ovmf.dxe_volume)))
    edges = [0] + [edge for body in bodies for edge in body] + [len(ovmf.decompressed)]
    return list(zip(edges[::2], edges[1::2]))


def _check_rebased(file, placed, placement, pei_base):
    given, placed_file = parse_file(file, polarity_of(file)), parse_file(placed)
    for given_section, section, base in zip(image_sections(given), image_sections(placed_file), placement.bases):
        image = image_from_section(given_section.type, given_section.body)
        expected_base = pei_base + placement.offset + image_rva0_in_file(placed_file, section, image)
        if base != expected_base or section.body != image.rebased(expected_base).data:
            raise LayoutError(f"the image of file {given.name_text} is not the given image rebased to "
                              f"0x{expected_base:X}")


def check_with_uefiextract(path, placements):
    names = [guid_text(p.name) for p in placements]
    reports = uefiextract_files.find_files(path, names)
    for name, placement in zip(names, placements):
        report = reports[name]
        if report is None:
            raise LayoutError(f"UEFIExtract does not find file {name} in the output")
        if report.subtype != placement.destination.subtype or not report.checksums_valid:
            raise LayoutError(f"UEFIExtract reads file {name} as '{report.subtype}', header checksum "
                              f"{report.header_checksum}, data checksum {report.data_checksum}")


def arguments(argv):
    parser = ToolParser("insert_into_ovmf", __doc__, REFUSES)
    parser.add_argument("--firmware", required=True, help="the flash image to start from; it is only read")
    parser.add_argument("--file", action="append", required=True, help="a PEIM or SMM driver file to add, in order")
    parser.add_argument("--out", required=True, help="where to write the new flash image")
    parser.add_argument("--report", action="store_true", help="print where each file went")
    return parser.parse_args(argv)


def run(args):
    inputs = [args.firmware, *args.file]
    check_outputs([args.out], inputs)  # before the work, not only before the write
    firmware = read_input(args.firmware, "firmware image")
    files = [read_input(path, "firmware file") for path in args.file]
    output, placements = insert(firmware, files)
    verify(firmware, output, files, placements)
    written = write_all({args.out: output}, inputs,
                        check=lambda staged: check_with_uefiextract(staged[args.out], placements))
    if args.report:
        for placement, path in zip(placements, args.file):
            bases = ", ".join(f"0x{base:X}" for base in placement.bases)
            how = f"image base {bases}" if placement.destination.rebased else f"not rebased (linked at {bases})"
            print(f"{os.path.basename(path)}: file {guid_text(placement.name)} at {placement.destination.volume} "
                  f"volume offset 0x{placement.offset:X}, {how}")
    return written


def main(argv):
    args = arguments(argv)
    return run_tool("insert_into_ovmf", lambda: run(args))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
