# SPDX-License-Identifier: BSD-2-Clause-Patent
"""What the emulated platforms' drivers share besides the machine itself: checked inputs and values, a work folder
that goes away with the run unless it is kept (a kept one is new or empty, and held by one run at a time), and
one line instead of a traceback for a refusal, a failed start or an interruption.

Contract (single-threaded; touches only the paths it is given and the work folder):
- RunRefused(message): an input the run cannot start with; command_main prints it and exits EXIT_REFUSED (2).
- RunFailed(message): the run started but cannot go on (the firmware never shows a sign of life); EXIT_FAILED (1).
- require_file(path, what) -> path, or RunRefused naming a missing, unreadable or not regular file (a device or
  a FIFO would be read without end, or hang).
- byte_number, uint32_number, positive_number(limit), seconds_number: argparse types for a CMOS byte, a 32-bit
  field, 1..limit, and a finite number of seconds above 0 and at most MAX_SECONDS.
- work_folder(keep_dir, prefix): a context manager yielding a folder. Without keep_dir, a temporary one, removed
  however the block ends. With keep_dir, that folder: made if missing (its parent must exist), refused when
  another run holds it (a lock file, fcntl.flock) or when it holds anything (a previous run's evidence); left
  with the evidence when the block ends, but emptied again (and removed if it was made) on a refusal.
- command_main(prog, main): runs main() -> exit status, with SIGINT and SIGTERM taken as Tools/interrupts.py
  says; an interruption prints 'prog: interrupted by SIGTERM' and exits 128 + the named signal's number, once
  the machine and the work folder are gone."""
import argparse
import fcntl
import math
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tools"))
import interrupts  # noqa: E402

EXIT_FAILED, EXIT_REFUSED = 1, 2
MAX_SECONDS = 7 * 24 * 3600  # a week: past the deadline of the most wakes a run takes
LOCK_FILE = ".run.lock"


class RunRefused(Exception):
    """An input the run cannot start with; the message is one line naming it."""


class RunFailed(Exception):
    """The run started and cannot go on; the message is one line saying why."""


def require_file(path, what):
    if not os.path.exists(path):
        raise RunRefused(f"the {what} {path} does not exist")
    if not os.path.isfile(path):
        raise RunRefused(f"the {what} {path} is not a regular file")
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


def seconds_number(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of seconds") from None
    if not math.isfinite(value) or not 0 < value <= MAX_SECONDS:
        raise argparse.ArgumentTypeError(f"{text} is not a number of seconds above 0 and at most {MAX_SECONDS} "
                                         "(a week)")
    return value


class work_folder:
    def __init__(self, keep_dir, prefix):
        self.keep_dir, self.prefix = keep_dir, prefix
        self.folder = None
        self._made = False  # the folder did not exist before this run
        self._lock = None  # the lock file's descriptor, while this run holds it
        self._claimed = False  # the kept folder was found empty and is this run's

    def __enter__(self):
        try:
            with interrupts.deferred():  # whatever is made is recorded before an interruption can land
                if self.keep_dir is None:
                    self.folder = tempfile.mkdtemp(prefix=self.prefix)
                    self._made = True
                else:
                    self._claim(self.keep_dir)
        except BaseException:
            self._release(refused=True)
            raise
        return self.folder

    def __exit__(self, kind, value, traceback):
        self._release(refused=kind is not None and issubclass(kind, RunRefused))
        return False

    def _claim(self, keep):
        if os.path.lexists(keep) and not os.path.isdir(keep):
            raise RunRefused(f"the keep folder {keep} is not a folder")
        if not os.path.lexists(keep):
            try:
                os.mkdir(keep)
            except OSError as error:
                raise RunRefused(f"cannot make the keep folder {keep}: {error.strerror}") from None
            self._made = True
        self.folder = keep
        try:
            descriptor = os.open(os.path.join(keep, LOCK_FILE), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
        except OSError as error:
            raise RunRefused(f"cannot write in the keep folder {keep}: {error.strerror}") from None
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(descriptor)
            raise RunRefused(f"the keep folder {keep} is in use by another run") from None
        self._lock = descriptor
        held = sorted(set(os.listdir(keep)) - {LOCK_FILE})
        if held:
            shown = ", ".join(held[:3]) + (", ..." if len(held) > 3 else "")
            raise RunRefused(f"the keep folder {keep} already holds {shown}: a previous run's evidence; give a new "
                             "or an empty folder")
        self._claimed = True

    def _release(self, refused):
        """Removes a temporary folder; of a kept one, what this run put there if it was refused; then the lock."""
        with interrupts.deferred():
            if self.folder is not None and self.keep_dir is None:
                shutil.rmtree(self.folder, ignore_errors=True)
            elif refused and self._claimed:
                self._empty(self.folder)
            if self._lock is not None:
                try:
                    os.unlink(os.path.join(self.folder, LOCK_FILE))
                except OSError:
                    pass  # already gone: nothing to tidy
                os.close(self._lock)
                self._lock = None
            if refused and self._made and self.keep_dir is not None:
                try:
                    os.rmdir(self.keep_dir)
                except OSError:
                    pass  # something not this run's came in meanwhile: leave it
            self.folder = None

    @staticmethod
    def _empty(folder):
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if name == LOCK_FILE:
                continue
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path, ignore_errors=True)
            else:
                os.unlink(path)


def command_main(prog, main):
    interrupts.install()
    try:
        try:
            status = main()
        except RunRefused as refusal:
            status = _say(prog, refusal, EXIT_REFUSED)
        except RunFailed as failure:
            status = _say(prog, failure, EXIT_FAILED)
        interrupts.ignore_from_now()
    except interrupts.Interrupted as interruption:
        interrupts.ignore_from_now()
        print(f"{prog}: interrupted by {interruption.signal_name}", file=sys.stderr)
        status = interruption.exit_status
    return status


def _say(prog, error, status):
    print(f"{prog}: {' '.join(str(error).split())}", file=sys.stderr)
    return status
