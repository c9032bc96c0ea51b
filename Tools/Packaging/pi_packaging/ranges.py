# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Numbers against the fields they land in: a value that a field cannot hold is refused by name, never cut to
fit or left to a struct error."""
from .errors import PackagingError


def hex_text(value):
    return f"-0x{-value:X}" if value < 0 else f"0x{value:X}"


def check_fits(what, value, bits):
    """Refuses `value` unless it is an integer in [0, 2**bits)."""
    if not 0 <= value < 1 << bits:
        raise PackagingError(f"{what} {hex_text(value)} does not fit its {bits}-bit field")
