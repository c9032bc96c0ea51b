# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The project's version, kept once, in the VERSION file at the top of the tree: CMake reads it for the image and
the firmware files' version sections, and every command reads it here for its --version.

VERSION: the text, for example "1.1.0".
version_text(prog) -> "prog VERSION", the line --version prints.
add_version_option(parser, prog): adds --version to an argparse parser."""
import os

VERSION_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "VERSION")


def _read_version(path=VERSION_FILE):
    with open(path, encoding="ascii") as version_file:
        text = version_file.read().strip()
    if not text or any(not part.isdigit() for part in text.split(".")):
        raise ValueError(f"{path}: {text!r} is not a version such as 1.1.0")
    return text


VERSION = _read_version()


def version_text(prog):
    return f"{prog} {VERSION}"


def add_version_option(parser, prog):
    parser.add_argument("--version", action="version", version=version_text(prog),
                        help="print the project's version and exit")
