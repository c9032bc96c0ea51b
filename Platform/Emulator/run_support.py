"""What the emulated platforms' drivers share besides the machine itself: checked inputs, a work folder that
goes away with the run unless it is kept, and one-line refusals instead of tracebacks.

- RunRefused(message): raised for an input the run cannot start with; command_main prints it as one line.
- require_file(path, what) -> path, or RunRefused naming the missing or unreadable file.
- byte_number(text) -> int 0-255, for argparse: a value one CMOS byte holds (decimal or 0x hex).
- positive_number(limit)(text) -> int 1..limit, for argparse.
- uint32_number(text) -> int 0..0xFFFFFFFF, for argparse: what a 32-bit field holds.
- work_folder(keep_dir, prefix): a context manager yielding a folder; a temporary one is removed when the block
  ends, however it ends (a refusal, an interrupt, a failure).
- command_main(prog, main): runs main() -> exit status; RunRefused prints 'prog: message' and exits 2, Ctrl-C or
  SIGTERM prints 'prog: interrupted' and exits 130, after the work folder is gone.
"""
import argparse
import contextlib
import os
import shutil
import signal
import sys
import tempfile


class RunRefused(Exception):
    """An input the run cannot start with; the message is one line naming it."""


def require_file(path, what):
    if not os.path.exists(path):
        raise RunRefused(f"the {what} {path} does not exist")
    if not os.path.isfile(path):
        raise RunRefused(f"the {what} {path} is not a file")
    if not os.access(path, os.R_OK):
        raise RunRefused(f"the {what} {path} cannot be read")
    return path


def _number(text):
    try:
        return int(text, 0)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None


def byte_number(text):
    value = _number(text)
    if not 0 <= value <= 0xFF:
        raise argparse.ArgumentTypeError(f"{text} is not a value one CMOS byte holds (0 to 255)")
    return value


def uint32_number(text):
    value = _number(text)
    if not 0 <= value <= 0xFFFFFFFF:
        raise argparse.ArgumentTypeError(f"{text} does not fit 32 bits")
    return value


def positive_number(limit):
    def parse(text):
        value = _number(text)
        if not 1 <= value <= limit:
            raise argparse.ArgumentTypeError(f"{text} is not from 1 to {limit}")
        return value
    return parse


@contextlib.contextmanager
def work_folder(keep_dir, prefix):
    if keep_dir is not None:
        os.makedirs(keep_dir, exist_ok=True)
        yield keep_dir
        return
    folder = tempfile.mkdtemp(prefix=prefix)
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


class _Terminated(BaseException):
    """SIGTERM, raised where the run is, so that every `finally` on the way out runs."""


def _raise_terminated(signum, frame):
    raise _Terminated()


def command_main(prog, main):
    previous = signal.signal(signal.SIGTERM, _raise_terminated)
    try:
        return main()
    except RunRefused as refusal:
        print(f"{prog}: {refusal}", file=sys.stderr)
        return 2
    except (KeyboardInterrupt, _Terminated):
        print(f"{prog}: interrupted", file=sys.stderr)
        return 130
    finally:
        signal.signal(signal.SIGTERM, previous)
