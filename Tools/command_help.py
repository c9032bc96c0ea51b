# SPDX-License-Identifier: BSD-2-Clause-Patent
"""What every command's --help holds: the whole description as it is written, each option's default, and a short
'Refuses:' paragraph naming what the command refuses and its exit statuses.

HelpFormatter: argparse's formatter, keeping the description's and the epilog's lines as written, and adding
'(default: X)' to every option whose default says something (not None, not False, not an empty list); a help
text that shows its default itself ('%(default)#x') is left as it is.
refuses(items, statuses) -> the epilog: 'Refuses: a; b; c.' then 'Exit status: 0: ...; 1: ...', wrapped."""
import argparse
import textwrap

WIDTH = 100


class HelpFormatter(argparse.RawDescriptionHelpFormatter):
    def __init__(self, prog):
        super().__init__(prog, width=WIDTH, max_help_position=32)

    def _get_help_string(self, action):
        text = action.help or ""
        default = action.default
        if "%(default)" in text or default is None or default is False or default is argparse.SUPPRESS \
                or default == []:
            return text
        return f"{text} (default: %(default)s)"


def refuses(items, statuses):
    """The epilog for a command that refuses `items` (short phrases) with `statuses` ({status: meaning})."""
    paragraph = textwrap.fill("Refuses: " + "; ".join(items) + ".", WIDTH, break_on_hyphens=False)
    status = textwrap.fill("Exit status: " + "; ".join(f"{code}: {meaning}" for code, meaning in statuses.items())
                           + ".", WIDTH, break_on_hyphens=False)
    return f"{paragraph}\n\n{status}"
