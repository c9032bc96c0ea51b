# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The one error every refusal of the packaging raises: a one-line message that names the problem; and the
interruption (SIGINT, SIGTERM) every command of the project raises, from Tools/interrupts.py."""
from interrupts import Interrupted  # noqa: F401  (the package's __init__ puts Tools/ on the path)


class PackagingError(Exception):
    """A refusal. str(error) is one line naming what is wrong; callers print it as it is."""

    def __init__(self, message):
        super().__init__(" ".join(str(message).split()))
