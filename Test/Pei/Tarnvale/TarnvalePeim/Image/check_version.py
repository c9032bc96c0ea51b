# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The version kept once, in VERSION, is what the built files carry: check_version.py IMAGE|FFS...

For a PE32 image (.efi) its MajorImageVersion.MinorImageVersion, as pefile reads them, is VERSION's major.minor
(a PE header holds no patch number). For a firmware file (.ffs) its version section's text is VERSION, and a PE32
image inside it carries VERSION's major.minor as well (a TE header has no version field)."""
import os
import struct
import sys

import pefile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), *[".."] * 5)
sys.path[:0] = [os.path.join(ROOT, "Tools"), os.path.join(ROOT, "Tools", "Packaging")]
from pi_packaging import parse_file, parse_sections  # noqa: E402
from pi_packaging.sections import EFI_SECTION_PE32, EFI_SECTION_VERSION  # noqa: E402
from tarnvale_version import VERSION  # noqa: E402

BUILD_NUMBER = struct.Struct("<H")  # EFI_VERSION_SECTION.BuildNumber; the UCS-2 text follows


def image_version(pe_bytes):
    optional = pefile.PE(data=pe_bytes, fast_load=True).OPTIONAL_HEADER
    return f"{optional.MajorImageVersion}.{optional.MinorImageVersion}"


def check(path, problems):
    major_minor = ".".join(VERSION.split(".")[:2])
    data = open(path, "rb").read()
    if not path.endswith(".ffs"):
        found = image_version(data)
        if found != major_minor:
            problems.append(f"{path}: image version {found}, VERSION says {major_minor}")
        return f"{path}: image version {found}"
    sections = parse_sections(parse_file(data).data)
    texts = [s.body[BUILD_NUMBER.size:].decode("utf-16-le").rstrip("\0") for s in sections
             if s.type == EFI_SECTION_VERSION]
    if texts != [VERSION]:
        problems.append(f"{path}: version sections {texts}, VERSION says {VERSION}")
    for image in (s for s in sections if s.type == EFI_SECTION_PE32):
        if image_version(image.body) != major_minor:
            problems.append(f"{path}: its PE32 image's version is {image_version(image.body)}, VERSION says "
                            f"{major_minor}")
    return f"{path}: version section {texts}"


def main():
    problems = []
    summaries = [check(path, problems) for path in sys.argv[1:]]
    for problem in problems:
        print(f"FAIL version: {problem}")
    print(f"version {VERSION}: {'ok' if not problems else 'FAILED'}: {'; '.join(summaries)}")
    return 1 if problems or not summaries else 0


if __name__ == "__main__":
    sys.exit(main())
