# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Alignment arithmetic and its encodings: powers of two, the file data-alignment attribute."""
from .errors import PackagingError


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def is_power_of_two(value):
    return value > 0 and value & (value - 1) == 0


def log2(value):
    if not is_power_of_two(value):
        raise PackagingError(f"alignment 0x{value:X} is not a power of two")
    return value.bit_length() - 1
