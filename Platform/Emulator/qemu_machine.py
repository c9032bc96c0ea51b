"""One QEMU machine, driven through QMP, for the drivers of every emulated platform.

Contract:
- Machine(command, timeout, stderr) starts `command` (a whole QEMU command line without any monitor
  option) with the CPUs stopped (-S) and a QMP monitor on a private socket pair. start() negotiates
  and only then lets the guest run, so no guest event can happen before the driver listens.
- The machine may end at any moment (an exit device, a crash, a quit): every call returns normally
  when the monitor reaches its end; the run is then judged by exit_status and the driver's evidence.
- One hard deadline, `timeout` seconds from the launch, covers the whole run: once it passes, QEMU is
  killed, `timed_out` is set and exit_status stays None.
- wait_for_suspend() -> True once the guest has suspended (the SUSPEND event), False if it ended
  or timed out first. wakeup() sends system_wakeup -> False if the machine had ended. wait_for_end()
  -> the exit status (None on time-out). command(name, **arguments) sends any other QMP command.
  close() (or leaving the `with` block) kills a QEMU still running and reaps it.
- A monitor error answer raises MonitorError: that is a fault of the driver, not an end of the run.
"""
import json
import socket
import subprocess
import time


class MonitorError(RuntimeError):
    pass


def option_value(text):
    """text as the value of a QEMU option: a comma is doubled, so it cannot end the value and start an option."""
    return str(text).replace(",", ",,")


class Machine:
    def __init__(self, command, timeout, stderr=None):
        self.deadline = time.monotonic() + timeout
        self.timed_out = False
        self.exit_status = None
        self._ended = False
        self._buffer = b""
        self._events = []
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock = ours
        try:
            self._qemu = subprocess.Popen(
                list(command) + ["-S", "-chardev", f"socket,id=tarnvale-qmp,fd={theirs.fileno()}",
                                 "-mon", "chardev=tarnvale-qmp,mode=control"],
                pass_fds=[theirs.fileno()], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=stderr)
        except BaseException:
            ours.close()
            raise
        finally:
            theirs.close()  # QEMU holds the only other end: its exit is our end of file

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self):
        """Negotiates QMP, then runs the guest."""
        if self._read_message() is None:  # the greeting
            return
        self.command("qmp_capabilities")
        self.command("cont")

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

    def close(self):
        if self._qemu.poll() is None:
            self._qemu.kill()
        self._qemu.wait()
        self._sock.close()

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
            remaining = self.deadline - time.monotonic()
            if remaining <= 0:
                self._time_out()
                return None
            self._sock.settimeout(remaining)
            try:
                chunk = self._sock.recv(65536)
            except socket.timeout:
                self._time_out()
                return None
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
        self._qemu.kill()
        self._qemu.wait()
