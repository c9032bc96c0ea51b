#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Packages a PEIM image as a PI firmware file and a firmware volume that holds it.

  package_peim.py --image IMAGE.efi [--form pe32|te] --name GUID --depends-on GUID... [--ui TEXT]
                  [--file-version TEXT] [--build-number N] --ffs OUT.ffs [--fv OUT.fv] [--fv-base ADDR]
                  [--fv-size N] [--block-size N] [--base-response OUT.rsp] [--no-rebase]

A GUID is given as text or as HEADER:MACRO, the macro of a C header that defines it. The volume is FFSv2,
runs at --fv-base, and holds the file first; its image is rebased to run in place there, and the .ffs is
that same file. --form te stores the image as a TE image made from the PE32 one. The version section holds
--file-version (the project's version unless given) and --build-number. --base-response writes the image's
new base (for TE: where its RVA 0 would lie) as the linker option '/base:0x...'. On success it prints one
line naming what it wrote; on a refusal one line, 'package_peim: <problem>', and it writes nothing.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from pi_packaging import (Pe32Image, TeImage, build_peim_file, build_volume,  # noqa: E402
                          guid_argument, image_base_of)
from pi_packaging.c_header import guid_header  # noqa: E402
from pi_packaging.cli import ToolParser, number, run_tool  # noqa: E402
from pi_packaging.outputs import check_outputs, read_input, write_all  # noqa: E402
from pi_packaging.volume import MAX_VOLUME_SIZE  # noqa: E402
from tarnvale_version import VERSION  # noqa: E402

# The image section's form, made from the PE32 image.
FORMS = {"pe32": Pe32Image, "te": lambda data: TeImage.from_pe32(Pe32Image(data))}


REFUSES = (
    "an image that is not an IA-32 PE32 with base relocations, or cannot run in place (the in-place loader's "
    "rules, in its words)", "a GUID that is not one, or a HEADER:MACRO the header does not define",
    f"a volume past 4 GiB, not a whole number of blocks, larger than 0x{MAX_VOLUME_SIZE:X} (16 MiB), or too "
    "small for the file", "a UI or version text UCS-2 cannot hold")


def arguments(argv):
    parser = ToolParser("package_peim", __doc__, REFUSES)
    parser.add_argument("--image", required=True, help="the PE32 image")
    parser.add_argument("--form", choices=sorted(FORMS), default="pe32", help="the image section's form: PE32 or TE")
    parser.add_argument("--name", required=True, help="the file's name GUID")
    parser.add_argument("--depends-on", action="append", default=[], help="a PPI GUID the PEIM waits for (default: "
                        "none, a TRUE dependency expression)")
    parser.add_argument("--ui", help="the UI section's text (default: no UI section)")
    parser.add_argument("--file-version", default=VERSION, help="the version section's text")
    parser.add_argument("--build-number", type=number, default=0, help="the version section's build number")
    parser.add_argument("--ffs", required=True, help="where to write the firmware file")
    parser.add_argument("--fv", help="where to write the firmware volume (default: not written)")
    parser.add_argument("--fv-base", type=number, default=0xFFFE0000,
                        help="the volume's run-time address (default: %(default)#x)")
    parser.add_argument("--fv-size", type=number, default=0x10000, help="the volume's size (default: %(default)#x)")
    parser.add_argument("--block-size", type=number, default=0x1000,
                        help="the volume's block size (default: %(default)#x)")
    parser.add_argument("--base-response", help="where to write '/base:ADDR', the image's base in the volume "
                        "(default: not written)")
    parser.add_argument("--no-rebase", action="store_true",
                        help="leave the image as linked (a volume for tests of loaders that refuse it)")
    return parser.parse_args(argv)


def output_paths(args):
    return [path for path in (args.ffs, args.fv, args.base_response) if path]


def inputs(args):
    """Every file the packager reads: the image and the headers of GUIDs given as HEADER:MACRO."""
    headers = [guid_header(text) for text in [args.name, *args.depends_on]]
    return [args.image] + [path for path in headers if path is not None]


def package(args):
    """[(path, bytes)] of every output, or a PackagingError."""
    image = FORMS[args.form](read_input(args.image))
    file = build_peim_file(guid_argument(args.name), image, [guid_argument(g) for g in args.depends_on],
                           ui=args.ui, version=args.file_version, build_number=args.build_number)
    volume, (offset,) = build_volume([file], args.fv_size, args.block_size, args.fv_base, rebase=not args.no_rebase)
    placed = volume[offset:offset + len(file)]
    outputs = [(args.ffs, placed)]
    if args.fv:
        outputs.append((args.fv, volume))
    if args.base_response:
        (base,) = image_base_of(placed)
        outputs.append((args.base_response, f"/base:0x{base:08X}\n".encode()))
    return outputs


def run(args):
    check_outputs(output_paths(args), inputs(args))  # before the work, not only before the write
    return write_all(package(args), inputs(args))


def main(argv):
    args = arguments(argv)
    return run_tool("package_peim", lambda: run(args))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
