"""What the packaging's commands share: an argument parser whose errors are one line, numbers as written in
C (0x... or decimal), and the run that turns every refusal and every interruption (SIGINT, SIGTERM) into one
line on stderr. An interruption ends the run through its `finally` blocks, so staged outputs and scratch
folders are removed on the way out."""
import argparse
import signal
import sys

from .errors import Interrupted, PackagingError

EXIT_REFUSED = 1
EXIT_USAGE = 2
_SIGNALS = (signal.SIGINT, signal.SIGTERM)


class ToolParser(argparse.ArgumentParser):
    """argparse, but a bad command line is one line, '<prog>: <problem>', and exit status 2."""

    def error(self, message):
        print(f"{self.prog}: {' '.join(message.split())}", file=sys.stderr)
        sys.exit(EXIT_USAGE)


def number(text):
    """An integer as C writes one (0x1F, 31); a refusal names the text."""
    try:
        return int(text, 0)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None


def _interrupt(signal_number, _frame):
    for each in _SIGNALS:  # one interruption is enough: let the cleanup finish
        signal.signal(each, signal.SIG_IGN)
    raise Interrupted(signal.Signals(signal_number).name, signal_number)


def run_tool(prog, body):
    """Calls body(); returns the exit status: 0, EXIT_REFUSED after a one-line refusal, 128 + the signal's
    number after a one-line report of an interruption."""
    for each in _SIGNALS:
        signal.signal(each, _interrupt)
    try:
        body()
    except PackagingError as error:
        print(f"{prog}: {error}", file=sys.stderr)
        return EXIT_REFUSED
    except Interrupted as interruption:
        outcome = "its outputs were already written" if interruption.written else "nothing written"
        print(f"{prog}: interrupted by {interruption.signal_name}; {outcome}", file=sys.stderr)
        return 128 + interruption.signal_number
    except OSError as error:  # what no check above foresaw still ends in one line
        print(f"{prog}: {' '.join(str(error).split())}", file=sys.stderr)
        return EXIT_REFUSED
    return 0
