#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Puts a PEIM's firmware file into your own firmware volume, to execute in place where that volume runs.

  add_peim_to_volume.py --volume MY.fv --ffs PEIM.ffs --base ADDR --out OUT.fv

All four are required; there are no defaults. ADDR is the address the volume runs at (its first byte in the
processor's address space), as C writes a number: 0x820000 or 8519680. The file goes into the volume's free
space at the first 8-byte offset where its data keeps the alignment its attributes ask for (for
build/image/TarnvalePeim.ffs, 128 bytes); a pad file fills any gap. Its image (PE32 or TE) is rebased through
its base relocations to run in place at its new address, and the file's checksums and state are set again for
the volume's erase polarity. Nothing else in the volume changes. On success it prints one line: what was
written, where the file lies and where its image and entry point run.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PROG = "add_peim_to_volume"

try:
    import pefile  # noqa: F401  (the packaging library reads images with it)
except ImportError:
    sys.exit(f"{PROG}: needs Debian's python3-pefile for {sys.executable} (apt-get install python3-pefile), "
             "or run it with /usr/bin/python3")

sys.path[:0] = [HERE, os.path.join(HERE, "Packaging")]
from pi_packaging import PackagingError, insert_file, parse_file, parse_sections, parse_volume  # noqa: E402
from pi_packaging.cli import ToolParser, number, run_tool  # noqa: E402
from pi_packaging.ffs_file import EFI_FV_FILETYPE_PEIM  # noqa: E402
from pi_packaging.images import IMAGE_SECTION_TYPES, image_from_section  # noqa: E402
from pi_packaging.outputs import read_input, write_all  # noqa: E402
from pi_packaging.placement import polarity_of  # noqa: E402
from pi_packaging.sections import EFI_SECTION_TE, EFI_SECTION_USER_INTERFACE  # noqa: E402

FORM_NAMES = {EFI_SECTION_TE: "TE"}  # any other image section is PE32
REFUSES = (
    "a volume that is not a firmware volume (signature, revision, header checksum, block map) or whose file system "
    "is not FFSv2/FFSv3",
    "a file that is not a finished firmware file of type PEIM (0x06) with one PE32 or TE image",
    "a name the volume already holds", "a file that does not fit in the volume's free space",
    "a base off the volume's alignment, or one at which the volume would pass 4 GiB",
    "an image that cannot be rebased or cannot execute in place")


def arguments(argv):
    parser = ToolParser(PROG, __doc__, REFUSES)
    parser.add_argument("--volume", required=True, metavar="MY.fv", help="your firmware volume")
    parser.add_argument("--ffs", required=True, metavar="PEIM.ffs", help="the PEIM's firmware file")
    parser.add_argument("--base", required=True, type=number, metavar="ADDR", help="the address the volume runs at")
    parser.add_argument("--out", required=True, metavar="OUT.fv", help="where to write the volume with the file in it")
    return parser.parse_args(argv)


def require_regular(path, what, may_be_missing=False):
    if may_be_missing and not os.path.lexists(path):
        return
    if not os.path.isfile(path):
        kind = "a folder" if os.path.isdir(path) else "missing" if not os.path.lexists(path) else "not a regular file"
        raise PackagingError(f"the {what} {path} is {kind}")


def peim_image(file_bytes):
    """The PEIM's parsed file and its one top-level image section, or a refusal."""
    file = parse_file(file_bytes, polarity_of(file_bytes))
    if file.type != EFI_FV_FILETYPE_PEIM:
        raise PackagingError(f"file {file.name_text} is of type 0x{file.type:02X}, not a PEIM (0x06)")
    images = [s for s in parse_sections(file.data) if s.type in IMAGE_SECTION_TYPES]
    if len(images) != 1:
        raise PackagingError(f"file {file.name_text} holds {len(images)} PE32 or TE image sections, expected one")
    return file, images[0]


def ui_text(file):
    ui = [s for s in parse_sections(file.data) if s.type == EFI_SECTION_USER_INTERFACE]
    return f" ({ui[0].body.decode('utf-16-le', 'replace').rstrip(chr(0))})" if ui else ""


def add(args):
    """Writes the volume with the file in it; returns the line to print."""
    require_regular(args.volume, "volume")
    require_regular(args.ffs, "firmware file")
    require_regular(args.out, "output", may_be_missing=True)
    volume_bytes, file_bytes = read_input(args.volume, "the volume"), read_input(args.ffs, "the firmware file")
    free_offset = parse_volume(volume_bytes).free_offset  # refuses what is not a volume before the file is judged
    peim_image(file_bytes)
    result, offset = insert_file(volume_bytes, file_bytes, args.base)
    placed, section = peim_image(result[offset:])
    image = image_from_section(section.type, section.body)
    header_at = args.base + offset + placed.header_size + section.body_offset
    padded = offset > free_offset
    write_all({args.out: result}, [args.volume, args.ffs])
    return (f"{PROG}: wrote {args.out}: file {placed.name_text}{ui_text(placed)} at volume offset 0x{offset:X}"
            f"{' after a pad file' if padded else ''}; its {FORM_NAMES.get(section.type, 'PE32')} image runs in "
            f"place at 0x{header_at:08X}, entry point 0x{image.image_base + image.entry_point:08X}, in the volume "
            f"that runs at 0x{args.base:08X}")


def main(argv):
    args = arguments(argv)
    return run_tool(PROG, lambda: print(add(args)))  # the line once everything is written


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
