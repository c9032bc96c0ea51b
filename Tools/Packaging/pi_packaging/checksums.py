# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The PI checksums: an 8-bit or 16-bit value that makes the covered bytes or words sum to zero."""
import struct

from .errors import PackagingError


def sum8(data):
    return sum(data) & 0xFF


def checksum8(data):
    """The byte that, added to `data`, makes its 8-bit sum zero."""
    return (-sum(data)) & 0xFF


def sum16(data):
    if len(data) % 2:
        raise PackagingError(f"a 16-bit checksum covers whole words, got {len(data)} bytes")
    return sum(struct.unpack(f"<{len(data) // 2}H", bytes(data))) & 0xFFFF


def checksum16(data):
    """The word that, added to the words of `data`, makes their 16-bit sum zero."""
    return (-sum16(data)) & 0xFFFF
