#!/usr/bin/python3
"""Packages an SMM driver image as a PI firmware file of type SMM.

  package_smm_driver.py --image IMAGE.efi --name GUID [--depends-on GUID...] [--ui TEXT] [--version TEXT]
                        [--build-number N] --ffs OUT.ffs

A GUID is given as text or as HEADER:MACRO, the macro of a C header that defines it. The file's sections are
the SMM dependency expression (every --depends-on protocol installed; TRUE without one), the PE32 image as it
is given (the SMM core relocates it into SMRAM, so it is not rebased), then UI and version. The image must keep
its base relocations and have a section alignment of 0x1000 (or a multiple). On a refusal it prints one line,
'package_smm_driver: <problem>', exits 1 and writes nothing.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from pi_packaging import Pe32Image, build_smm_driver_file, guid_argument  # noqa: E402
from pi_packaging.c_header import guid_header  # noqa: E402
from pi_packaging.cli import ToolParser, number, run_tool  # noqa: E402
from pi_packaging.outputs import read_input, write_all  # noqa: E402


def arguments(argv):
    parser = ToolParser(prog="package_smm_driver", description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, help="the PE32 image")
    parser.add_argument("--name", required=True, help="the file's name GUID")
    parser.add_argument("--depends-on", action="append", default=[], help="a protocol GUID the driver waits for")
    parser.add_argument("--ui", help="the UI section's text")
    parser.add_argument("--version", help="the version section's text")
    parser.add_argument("--build-number", type=number, default=0, help="the version section's build number")
    parser.add_argument("--ffs", required=True, help="where to write the firmware file")
    return parser.parse_args(argv)


def package(args):
    image = Pe32Image(read_input(args.image))
    file = build_smm_driver_file(guid_argument(args.name), image, [guid_argument(g) for g in args.depends_on],
                                 ui=args.ui, version=args.version, build_number=args.build_number)
    headers = [guid_header(text) for text in [args.name, *args.depends_on]]
    write_all({args.ffs: file}, [args.image] + [path for path in headers if path is not None])


def main(argv):
    args = arguments(argv)
    return run_tool("package_smm_driver", lambda: package(args))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
