# SPDX-License-Identifier: BSD-2-Clause-Patent
"""SIGINT and SIGTERM as every command of this project takes them: one interruption, raised where the command is,
so that every `finally` on the way out runs; and never a second one in the middle of that cleanup.

Which one is named: the first whose handler the kernel ran. That is the first one sent unless both were pending
at once (sent while the process could not run, as on a loaded machine): the kernel keeps no order among pending
signals and then runs SIGTERM's handler first, whichever came first. What holds whatever the order: exactly one
interruption, named after one of the signals sent, its exit status matching the name, and the whole cleanup.

Contract (single-threaded: signals are handled in the main thread only):
- install(): from now on the first SIGINT or SIGTERM raises Interrupted naming it; any later one does nothing.
- deferred(): a context manager for cleanup that must not be cut short. An interruption that comes while one is
  open waits and is raised when the outermost one ends without an exception of its own.
- interrupted() -> the first signal's number, or None.
- ignore_from_now(): the command is ending; a signal that comes now changes nothing.
- Interrupted: .signal_number, .signal_name ('SIGTERM'), .exit_status (128 + the number).

Why a pipe: when both signals were taken by the kernel before Python runs a handler (the process is in a long C
call), Python calls its handlers in the order of the signals' numbers (SIGINT before SIGTERM), not in the order
the kernel ran them. The process's wake-up pipe gets each signal's number from the kernel's own handler, so the
first Python handler to run reads there which the kernel took first."""
import os
import signal

SIGNALS = (signal.SIGINT, signal.SIGTERM)


class Interrupted(BaseException):
    """A BaseException, as KeyboardInterrupt is, so that no handler of ordinary errors swallows it."""

    def __init__(self, signal_number):
        self.signal_number = int(signal_number)
        self.signal_name = signal.Signals(signal_number).name
        super().__init__(self.signal_name)

    @property
    def exit_status(self):
        return 128 + self.signal_number


class _State:
    first = None  # the number of the signal the kernel took first
    raised = False  # Interrupted has been raised for it
    depth = 0  # deferred() blocks open
    wakeup = None  # read end of the wake-up pipe


def install():
    if _State.wakeup is None:
        read, write = os.pipe()
        os.set_blocking(read, False)
        os.set_blocking(write, False)
        signal.set_wakeup_fd(write, warn_on_full_buffer=False)
        _State.wakeup = read
    for number in SIGNALS:
        signal.signal(number, _on_signal)


def interrupted():
    return _State.first


def ignore_from_now():
    # Blocked, a later signal is never delivered: not even while Python shuts down, when the default actions
    # are back and would end the process by that signal instead of by the exit status given.
    _State.depth += 1
    signal.pthread_sigmask(signal.SIG_BLOCK, SIGNALS)


class deferred:
    """Interruptions wait while the block runs (nesting allowed)."""

    def __enter__(self):
        _State.depth += 1
        return self

    def __exit__(self, kind, value, traceback):
        _State.depth -= 1
        if kind is None:
            _raise_if_due()
        return False


def _on_signal(number, _frame):
    if _State.first is None:
        _State.first = _arrived_first(number)
    _raise_if_due()


def _arrived_first(number):
    """The first of SIGNALS in the wake-up pipe (what has arrived, in order), else `number`."""
    try:
        arrived = os.read(_State.wakeup, 4096) if _State.wakeup is not None else b""
    except BlockingIOError:
        arrived = b""
    return next((each for each in arrived if each in SIGNALS), number)


def _raise_if_due():
    if _State.first is not None and not _State.raised and _State.depth == 0:
        _State.raised = True
        raise Interrupted(_State.first)
