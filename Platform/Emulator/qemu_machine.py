# SPDX-License-Identifier: BSD-2-Clause-Patent
"""One QEMU machine, driven through QMP, for the drivers of every emulated platform.

Contract (single-threaded; touches only the QEMU process it starts and the files it is told to watch):
- Machine(command, timeout, stderr, life_signs, life_seconds) starts `command` (a whole QEMU command line
  without any monitor option) with the CPUs stopped (-S) and a QMP monitor on a private socket pair. QEMU runs in
  a process group of its own (a Ctrl-C at the terminal reaches the driver, which ends QEMU), and the kernel kills
  it should the driver die without ending it. start() negotiates and only then lets the guest run, so no guest
  event can happen before the driver listens; it raises QemuDidNotStart, with QEMU's own words, when QEMU ends
  before it answers (a bad option, a firmware it cannot map, a CPU it does not know).
- The machine may end at any moment (an exit device, a crash, a quit): every call returns normally when the
  monitor reaches its end; the run is then judged by exit_status and the driver's evidence.
- One hard deadline, `timeout` seconds from the launch, covers the whole run: once it passes, QEMU is killed,
  `timed_out` is set and exit_status stays None.
- life_signs (paths) and life_seconds: when none of those files holds a byte `life_seconds` after the guest was
  let run, QEMU is killed and NoSignOfLife is raised: a firmware that never starts is not waited on until the
  deadline.
- wait_for_suspend() -> True once the guest has suspended (the SUSPEND event), False if it ended or timed out
  first. wakeup() sends system_wakeup -> False if the machine had ended. wait_for_end() -> the exit status (None
  on time-out). command(name, **arguments) sends any other QMP command. messages() -> QEMU's own lines on
  `stderr` (a file opened for writing), its trace lines left out. close() (or leaving the `with` block) kills a
  QEMU still running and reaps it; it runs once, and no interruption cuts it short.
- option_value(text) and path_value(path): a value, and a file's path, as QEMU cannot read them as options (a
  comma doubled; a path made absolute, so no 'protocol:' prefix is read in it). fat_drive_file(folder): the
  file= value of a FAT disk made from a folder, or RunRefused for a folder whose path holds a ':' (QEMU reads
  the folder's name after the last one, and has no escape for it).
- A monitor error answer raises MonitorError: that is a fault of the driver, not an end of the run.
"""
import ctypes
import json
import os
import re
import signal
import socket
import subprocess
import time

import run_support
from run_support import interrupts

LIFE_POLL_SECONDS = 0.25
PR_SET_PDEATHSIG = 1
_LIBC = ctypes.CDLL(None, use_errno=True)


class MonitorError(RuntimeError):
    pass


class QemuDidNotStart(run_support.RunRefused):
    """QEMU ended before it answered the monitor: it refused its command line."""


class NoSignOfLife(run_support.RunFailed):
    """No evidence file got a byte within the time given."""


def option_value(text):
    """text as the value of a QEMU option: a comma is doubled, so it cannot end the value and start an option."""
    return str(text).replace(",", ",,")


def path_value(path):
    return option_value(os.path.abspath(path))


def fat_drive_file(folder):
    folder = os.path.abspath(folder)
    if ":" in folder:
        raise run_support.RunRefused(f"the folder {folder} holds a ':', which QEMU's FAT disk cannot take in its "
                                     "path")
    return "fat:" + option_value(folder)


def trace_patterns(command):
    """The event patterns of the command's -trace options (-trace NAME, -trace enable=NAME,...)."""
    patterns = []
    for option, value in zip(command, command[1:]):
        if option == "-trace":
            for part in value.split(","):
                if "=" not in part:
                    patterns.append(part)
                elif part.startswith("enable="):
                    patterns.append(part[len("enable="):])
    return patterns


def qemu_messages(text, patterns):
    """QEMU's own lines in `text` (its stderr): every non-empty line that is not a trace line of an event that
    matches one of `patterns` (a trace line may start with 'PID@SECONDS:')."""
    events = "|".join(re.escape(p).replace(r"\*", r"\w*") for p in patterns) or r"(?!)"
    trace_line = re.compile(rf"^(?:\d+@\d+\.\d+:)?(?:{events})(?:\s|$)")
    return [line for line in text.splitlines() if line.strip() and not trace_line.match(line)]


def _die_with_parent(parent):
    """Run in the child before QEMU starts: the kernel kills it when the driver ends, however it ends."""
    def child():
        _LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
        if os.getppid() != parent:  # the driver was gone before the line above took effect
            os._exit(1)
    return child


class Machine:
    def __init__(self, command, timeout, stderr=None, life_signs=(), life_seconds=None):
        if not 0 < timeout <= run_support.MAX_SECONDS:
            raise ValueError(f"a machine's deadline is above 0 and at most {run_support.MAX_SECONDS} s, not {timeout}")
        self.deadline = time.monotonic() + timeout
        self.timed_out = False
        self.exit_status = None
        self._ended = False
        self._closed = False
        self._buffer = b""
        self._events = []
        self._stderr_path = getattr(stderr, "name", None)
        self._patterns = trace_patterns(command)
        self._life_signs, self._life_seconds = list(life_signs), life_seconds
        self._life_deadline = None  # while no evidence file holds a byte
        self._next_life_check = 0.0
        self._qemu = None
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock = ours
        argv = list(command) + ["-S", "-chardev", f"socket,id=tarnvale-qmp,fd={theirs.fileno()}",
                                "-mon", "chardev=tarnvale-qmp,mode=control"]
        try:
            with interrupts.deferred():  # the process is recorded before an interruption can land
                self._qemu = subprocess.Popen(argv, pass_fds=[theirs.fileno()], stdin=subprocess.DEVNULL,
                                              stdout=subprocess.DEVNULL, stderr=stderr, process_group=0,
                                              preexec_fn=_die_with_parent(os.getpid()))
        except OSError as error:
            self.close()
            raise QemuDidNotStart(f"cannot run {argv[0]}: {error.strerror}") from None
        except BaseException:
            self.close()
            raise
        finally:
            theirs.close()  # QEMU holds the only other end: its exit is our end of file

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self):
        """Negotiates QMP, then runs the guest."""
        if self._read_message() is not None and self.command("qmp_capabilities") is not None:
            if self._life_signs and self._life_seconds is not None:
                self._life_deadline = time.monotonic() + self._life_seconds
            self.command("cont")
            return
        if not self.timed_out:
            said = "; ".join(self.messages()) or f"it ended with exit status {self.exit_status}"
            raise QemuDidNotStart(f"QEMU did not start the machine: {said}")

    def command(self, name, **arguments):
        """Sends one command; its return value, or None when the machine ended before answering."""
        if not self._send(name, arguments):
            return None
        return self._await_return(name)

    def wait_for_event(self, name):
        """The first event called `name` from now on (earlier ones included), or None if the machine ended."""
        while True:
            for index, event in enumerate(self._events):
                if event["event"] == name:
                    return self._events.pop(index)
            if self._read_message() is None:
                return None

    def wait_for_suspend(self):
        return self.wait_for_event("SUSPEND") is not None

    def wakeup(self):
        # A guest that resumes and ends at once can take QEMU down before the answer goes out:
        # the request reached a live machine, and the guest's own evidence tells the rest.
        if not self._send("system_wakeup", {}):
            return False
        self._await_return("system_wakeup")
        return True

    def wait_for_end(self):
        while self._read_message() is not None:
            pass
        return self.exit_status

    def messages(self):
        """QEMU's own lines on its stderr so far, without the trace lines."""
        if self._stderr_path is None:
            return []
        try:
            with open(self._stderr_path, errors="replace") as stderr:
                return qemu_messages(stderr.read(), self._patterns)
        except OSError:
            return []

    def close(self):
        with interrupts.deferred():
            if self._closed:
                return
            self._closed = True
            self._stop()
            self._sock.close()

    def _stop(self):
        """Kills QEMU's process group if QEMU still runs, and reaps it."""
        if self._qemu is None:
            return
        if self._qemu.poll() is None:
            for kill in (os.killpg, os.kill):  # its group; QEMU itself should the group be gone
                try:
                    kill(self._qemu.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass  # it ended on its own meanwhile
        self._qemu.wait()

    def _send(self, name, arguments):
        """False when the machine has already ended, so the request cannot reach it."""
        if self._ended:
            return False
        request = {"execute": name}
        if arguments:
            request["arguments"] = arguments
        try:
            self._sock.sendall(json.dumps(request).encode() + b"\r\n")
        except (BrokenPipeError, ConnectionResetError):
            self._end()
            return False
        return True

    def _await_return(self, name):
        while True:
            message = self._read_message()
            if message is None:
                return None
            if "return" in message:
                return message["return"]
            if "error" in message:
                raise MonitorError(f"{name}: {message['error'].get('desc', message['error'])}")

    def _read_message(self):
        """The next message off the monitor (events are also queued), or None once the machine ended."""
        while b"\n" not in self._buffer:
            if self._ended:
                return None
            self._check_life()
            remaining = self.deadline - time.monotonic()
            if remaining <= 0:
                self._time_out()
                return None
            self._sock.settimeout(min(remaining, LIFE_POLL_SECONDS) if self._life_deadline else remaining)
            try:
                chunk = self._sock.recv(65536)
            except socket.timeout:
                continue
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                self._end()
                return None
            self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        message = json.loads(line)
        if "event" in message:
            self._events.append(message)
        return message

    def _check_life(self):
        """While no evidence file holds a byte: kills QEMU and raises NoSignOfLife once the time given is up."""
        now = time.monotonic()
        if self._life_deadline is None or now < self._next_life_check:
            return
        self._next_life_check = now + LIFE_POLL_SECONDS
        if any(os.path.exists(path) and os.path.getsize(path) > 0 for path in self._life_signs):
            self._life_deadline = None
            return
        if now < self._life_deadline:
            return
        self._ended = True
        self._stop()
        said = "; ".join(self.messages())
        files = ", ".join(os.path.basename(path) for path in self._life_signs)
        raise NoSignOfLife(f"no output on any evidence file ({files}) within {self._life_seconds:g} s of the start: "
                           "the firmware shows no sign of life" + (f"; QEMU said: {said}" if said else ""))

    def _end(self):
        """The monitor closed: QEMU is exiting, so reap it within what is left of the deadline."""
        self._ended = True
        try:
            self.exit_status = self._qemu.wait(timeout=max(0.0, self.deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            self._time_out()

    def _time_out(self):
        self._ended = True
        self.timed_out = True
        self.exit_status = None
        self._stop()
