#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Packages an SMM driver image as a PI firmware file of type SMM.

  package_smm_driver.py --image IMAGE.efi --name GUID [--depends-on GUID...] [--ui TEXT]
                        [--file-version TEXT] [--build-number N] --ffs OUT.ffs

A GUID is given as text or as HEADER:MACRO, the macro of a C header that defines it. The file's sections are
the SMM dependency expression (every --depends-on protocol installed; TRUE without one), the PE32 image as it
is given (the SMM core relocates it into SMRAM, so it is not rebased), then UI and version (--file-version, the
project's version unless given, and --build-number). The image must be what the SMM core loads: a driver's
subsystem, base relocations, sections on page boundaries (a power-of-two section alignment of at least 0x1000),
none both writable and executable, none overlapping another, a size of image that covers them, an entry point
in one and every relocated word inside the image. On success it prints one line naming what it wrote; on a
refusal one line, 'package_smm_driver: <problem>', and it writes nothing.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from pi_packaging import Pe32Image, build_smm_driver_file, guid_argument  # noqa: E402
from pi_packaging.c_header import guid_header  # noqa: E402
from pi_packaging.cli import ToolParser, number, run_tool  # noqa: E402
from pi_packaging.outputs import check_outputs, read_input, write_all  # noqa: E402
from tarnvale_version import VERSION  # noqa: E402

REFUSES = ("an image that is not an IA-32 PE32 with base relocations, or that the SMM core cannot load (the rules "
           "above, each named in one line)", "a GUID that is not one, or a HEADER:MACRO the header does not define",
           "a UI or version text UCS-2 cannot hold")


def arguments(argv):
    parser = ToolParser("package_smm_driver", __doc__, REFUSES)
    parser.add_argument("--image", required=True, help="the PE32 image")
    parser.add_argument("--name", required=True, help="the file's name GUID")
    parser.add_argument("--depends-on", action="append", default=[],
                        help="a protocol GUID the driver waits for (default: none, a TRUE dependency expression)")
    parser.add_argument("--ui", help="the UI section's text (default: no UI section)")
    parser.add_argument("--file-version", default=VERSION, help="the version section's text")
    parser.add_argument("--build-number", type=number, default=0, help="the version section's build number")
    parser.add_argument("--ffs", required=True, help="where to write the firmware file")
    return parser.parse_args(argv)


def package(args):
    inputs = [args.image] + [path for path in map(guid_header, [args.name, *args.depends_on]) if path is not None]
    check_outputs([args.ffs], inputs)
    image = Pe32Image(read_input(args.image, "image"))
    file = build_smm_driver_file(guid_argument(args.name), image, [guid_argument(g) for g in args.depends_on],
                                 ui=args.ui, version=args.file_version, build_number=args.build_number)
    return write_all({args.ffs: file}, inputs)


def main(argv):
    args = arguments(argv)
    return run_tool("package_smm_driver", lambda: package(args))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
