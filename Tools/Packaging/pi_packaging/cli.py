# SPDX-License-Identifier: BSD-2-Clause-Patent
"""What the packaging's commands share: an argument parser whose errors are one line and whose --help is whole
(every default, a 'Refuses:' paragraph with the exit statuses, --version), numbers as written in C (0x... or
decimal), and the run that turns every refusal and every interruption (SIGINT, SIGTERM, taken as
Tools/interrupts.py says) into one line on stderr, and a success into one line on stdout naming what was written.
Single-threaded; touches nothing but stdout and stderr."""
import argparse
import sys

import command_help
import interrupts
import tarnvale_version

from .errors import PackagingError

EXIT_REFUSED = 1
EXIT_USAGE = 2
# What every command refuses, besides its own refusals.
COMMON_REFUSALS = (
    "an input that is missing, unreadable or not a regular file (a device or a FIFO)",
    "an output that is an input or another output (under any name or link), that exists and is not a regular "
    "file or is read-only, or whose folder does not exist",
    "a number its field cannot hold")
STATUSES = {0: "written", EXIT_REFUSED: "refused, nothing written", EXIT_USAGE: "a command line it cannot read",
            "128+N": "interrupted by signal N, nothing written (all of it, if the signal came while the outputs were "
                     "put in place)"}


class ToolParser(argparse.ArgumentParser):
    """argparse, but a bad command line is one line, '<prog>: <problem>', and exit status 2; --help shows the whole
    description, every default and what the command refuses; --version prints 'prog VERSION'."""

    def __init__(self, prog, description, refuses=()):
        super().__init__(prog=prog, description=description, formatter_class=command_help.HelpFormatter,
                         epilog=command_help.refuses([*refuses, *COMMON_REFUSALS], STATUSES))
        tarnvale_version.add_version_option(self, prog)

    def error(self, message):
        print(f"{self.prog}: {' '.join(message.split())}", file=sys.stderr)
        sys.exit(EXIT_USAGE)


def number(text):
    """An integer as C writes one (0x1F, 31); a refusal names the text."""
    try:
        return int(text, 0)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None


def run_tool(prog, body):
    """Calls body() -> [(path, size)] of what it wrote; returns the exit status: 0 after one line naming what was
    written, EXIT_REFUSED after a one-line refusal, 128 + the named signal's number after a one-line report of an
    interruption."""
    interrupts.install()
    written = None
    try:
        try:
            written = body()
            if written:
                print(f"{prog}: wrote " + ", ".join(f"{path} ({size} bytes)" for path, size in written))
            status = 0
        except PackagingError as error:
            status = _refused(prog, error)
        except OSError as error:  # what no check foresaw still ends in one line
            status = _refused(prog, error)
        interrupts.ignore_from_now()
    except interrupts.Interrupted as interruption:
        interrupts.ignore_from_now()
        done = written is not None or getattr(interruption, "written", False)
        outcome = "its outputs were already written" if done else "nothing written"
        print(f"{prog}: interrupted by {interruption.signal_name}; {outcome}", file=sys.stderr)
        status = interruption.exit_status
    return status


def _refused(prog, error):
    print(f"{prog}: {' '.join(str(error).split())}", file=sys.stderr)
    return EXIT_REFUSED
