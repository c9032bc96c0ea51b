# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Reads a GUID from a C header's '#define NAME { 0x..., 0x..., 0x..., { 0x.., ... } }', so a GUID that the
C++ compiles and the packaging uses has one definition."""
import re

from .errors import PackagingError
from .guids import guid_bytes, guid_from_fields

_NUMBER = r"\s*(0[xX][0-9A-Fa-f]+|\d+)\s*"
_INITIALISER = re.compile(r"\{" + ",".join([_NUMBER] * 3) + r",\s*\{" + ",".join([_NUMBER] * 8) + r"\}\s*\}")


def guid_from_header(path, macro):
    """The GUID that macro `macro` of the C header at `path` defines, as 16 bytes in the PI layout."""
    try:
        with open(path, encoding="utf-8") as header:
            text = header.read()
    except OSError as error:
        raise PackagingError(f"cannot read {path}: {error.strerror}") from None
    except UnicodeDecodeError as error:
        raise PackagingError(f"cannot read {path}: byte {error.start} is not UTF-8 text") from None
    text = text.replace("\\\n", " ")  # join continued lines
    define = re.search(r"^\s*#\s*define\s+" + re.escape(macro) + r"\s+(.*)$", text, re.MULTILINE)
    if not define:
        raise PackagingError(f"{path} does not define {macro}")
    fields = _INITIALISER.fullmatch(define.group(1).strip())
    if not fields:
        raise PackagingError(f"{macro} in {path} is not a GUID initialiser")
    numbers = [int(value, 0) for value in fields.groups()]
    return guid_from_fields(numbers[0], numbers[1], numbers[2], numbers[3:])


def guid_argument(text):
    """A GUID given as text, or as HEADER:MACRO naming its definition in a C header -> 16 bytes."""
    path = guid_header(text)
    if path is not None:
        return guid_from_header(path, text.rsplit(":", 1)[1])
    return guid_bytes(text)


def guid_header(text):
    """The header that a GUID argument HEADER:MACRO reads (an input of the tool), or None for GUID text."""
    return text.rsplit(":", 1)[0] if ":" in text else None  # GUID text never holds one
