#!/usr/bin/python3
"""Writes a copy of a firmware volume in which one TE header field of one file is changed and the file's
checksums are made right again, so that only the TE header is broken: input for tests of loaders that must
refuse it.

  te_variant.py --fv IN.fv --name GUID|HEADER:MACRO --field FIELD --value N --out OUT.fv

FIELD is a TE header field: Signature, Machine, NumberOfSections, Subsystem, StrippedSize,
AddressOfEntryPoint, BaseOfCode or ImageBase. On a refusal it prints one line, 'te_variant: <problem>',
exits 1 and writes nothing.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from pi_packaging import guid_argument, variants  # noqa: E402
from pi_packaging.c_header import guid_header  # noqa: E402
from pi_packaging.cli import ToolParser, number, run_tool  # noqa: E402
from pi_packaging.outputs import read_input, write_all  # noqa: E402


def main(argv):
    parser = ToolParser(prog="te_variant", description=__doc__.splitlines()[0])
    parser.add_argument("--fv", required=True, help="the volume")
    parser.add_argument("--name", required=True, help="the file's name GUID")
    parser.add_argument("--field", required=True, choices=sorted(variants.TE_FIELDS), help="the TE header field")
    parser.add_argument("--value", required=True, type=number, help="its new value")
    parser.add_argument("--out", required=True, help="where to write the changed volume")
    args = parser.parse_args(argv)

    def run():
        volume = read_input(args.fv)
        changed = variants.volume_with_te_field(volume, guid_argument(args.name), args.field, args.value)
        write_all({args.out: changed}, [path for path in (args.fv, guid_header(args.name)) if path is not None])
    return run_tool("te_variant", run)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
