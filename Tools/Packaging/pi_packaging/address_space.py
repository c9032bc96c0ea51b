# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Where IA-32 firmware can lie: below 4 GiB, whole. A volume or an image that starts below 4 GiB but ends
past it would wrap around to address 0; every place given or computed is checked with lies_below_4gib()."""
from .errors import PackagingError
from .ranges import hex_text

ADDRESS_SPACE_END = 1 << 32


def lies_below_4gib(what, start, size):
    """Refuses `what`, `size` bytes at `start`, unless it lies whole in [0, 4 GiB): it may end exactly there."""
    if start < 0 or size < 0 or start + size > ADDRESS_SPACE_END:
        raise PackagingError(f"{what} at {hex_text(start)} ({hex_text(size)} bytes) would not lie below 4 GiB: it "
                             f"would end at {hex_text(start + size)}")
