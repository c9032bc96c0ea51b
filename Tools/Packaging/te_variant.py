#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Writes a copy of a firmware volume in which one TE header field of one file is changed and the file's
checksums are made right again, so that only the TE header is broken: input for tests of loaders that must
refuse it.

  te_variant.py --fv IN.fv --name GUID|HEADER:MACRO --field FIELD --value N --out OUT.fv

FIELD is a TE header field: Signature, Machine, NumberOfSections, Subsystem, StrippedSize,
AddressOfEntryPoint, BaseOfCode or ImageBase. On success it prints one line naming what it wrote; on a
refusal one line, 'te_variant: <problem>', and it writes nothing.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from pi_packaging import guid_argument, variants  # noqa: E402
from pi_packaging.c_header import guid_header  # noqa: E402
from pi_packaging.cli import ToolParser, number, run_tool  # noqa: E402
from pi_packaging.outputs import check_outputs, read_input, write_all  # noqa: E402

REFUSES = ("a volume that does not parse, holds no such file, or whose file has no TE section",)


def main(argv):
    parser = ToolParser("te_variant", __doc__, REFUSES)
    parser.add_argument("--fv", required=True, help="the volume")
    parser.add_argument("--name", required=True, help="the file's name GUID")
    parser.add_argument("--field", required=True, choices=sorted(variants.TE_FIELDS), metavar="FIELD",
                        help="the TE header field, one of " + ", ".join(sorted(variants.TE_FIELDS)))
    parser.add_argument("--value", required=True, type=number, help="its new value")
    parser.add_argument("--out", required=True, help="where to write the changed volume")
    args = parser.parse_args(argv)

    def run():
        inputs = [path for path in (args.fv, guid_header(args.name)) if path is not None]
        check_outputs([args.out], inputs)
        volume = read_input(args.fv, "volume")
        changed = variants.volume_with_te_field(volume, guid_argument(args.name), args.field, args.value)
        return write_all({args.out: changed}, inputs)
    return run_tool("te_variant", run)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
