# SPDX-License-Identifier: BSD-2-Clause-Patent
"""A stand-in for QEMU as Machine starts it: it takes the monitor's socket from '-chardev socket,...,fd=N', greets,
answers every command with an empty return, and behaves as its first argument says.

  fake_qemu.py BEHAVIOUR PID_FILE EVIDENCE_FILE [QEMU options...]

- refuse: greets, prints QEMU-like reasons and a trace line on stderr, and exits 1 before answering;
- silent: answers, writes nothing anywhere, and runs until it is killed (a closed monitor does not end it);
- alive: answers, writes one byte to EVIDENCE_FILE 0.3 s after 'cont', and exits with status 5 at 2 s;
- family: as silent, with a child process of its own (its pid on PID_FILE's second line).
PID_FILE gets the fake's own pid first."""
import json
import os
import re
import socket
import subprocess
import sys
import time


def main(behaviour, pid_file, evidence, *options):
    fd = int(re.search(r"fd=(\d+)", " ".join(options)).group(1))
    monitor = socket.socket(fileno=fd)
    pids = [os.getpid()]
    if behaviour == "family":
        pids.append(subprocess.Popen(["sleep", "300"]).pid)
    with open(pid_file, "w") as out:
        out.write("\n".join(map(str, pids)) + "\n")
    monitor.sendall(b'{"QMP": {"version": {}, "capabilities": []}}\r\n')
    if behaviour == "refuse":
        sys.stderr.write("apm_io_write write addr=0x0 val=0x00\nqemu-system-i386: -cpu bogus: unable to find CPU model "
                         "'bogus'\n12@1.5:apm_io_write write addr=0x1 val=0x00\nqemu-system-i386: info: and a second "
                         "line\n")
        sys.exit(1)
    buffer, started = b"", None
    monitor.settimeout(0.05)
    while True:
        try:
            chunk = monitor.recv(4096) if monitor is not None else time.sleep(0.05)
            if chunk == b"":
                monitor = None  # as QEMU does, it goes on running when the monitor's other end closes
            buffer += chunk or b""
        except socket.timeout:
            pass
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            if json.loads(line).get("execute") == "cont":
                started = time.monotonic()
            monitor.sendall(b'{"return": {}}\r\n')
        if behaviour == "alive" and started is not None:
            if time.monotonic() - started > 0.3 and not os.path.getsize(evidence):
                with open(evidence, "ab") as out:
                    out.write(b"x")
            if time.monotonic() - started > 2:
                sys.exit(5)


if __name__ == "__main__":
    main(*sys.argv[1:])
