#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Runs the ROM on an emulated Q35 machine and collects what can be seen from outside the guest:
QEMU's own trace of APM port writes, the debug-console file, the CMOS index-port log, the exit
status. When the guest suspends (S3) it is woken once through the monitor with system_wakeup.

As a command: run_q35.py --rom ROM [--debug-mode N] [--boot-mode N] [--notify-status N] [--timeout S] [--keep DIR]"""
import argparse
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "Emulator"), os.path.join(HERE, "..", "..", "Tools")]
import apm_trace  # noqa: E402
import cmos_bank  # noqa: E402
import command_help  # noqa: E402
import qemu_machine  # noqa: E402
import run_support  # noqa: E402
import tarnvale_version  # noqa: E402

EXIT_STATUS = {33: "pass", 35: "fail", 37: "refused"}
DEFAULT_TIMEOUT = 60
FIRST_SIGN_SECONDS = 10  # the ROM writes to its console within its first instructions


class Evidence:
    def __init__(self):
        self.exit_status = None
        self.timed_out = False
        self.suspended = False
        self.woken = False
        self.console = ""
        self.apm_writes = []  # (port, value) in order, from QEMU's trace
        self.apm_writes_before_suspend = 0
        self.index_writes = b""
        self.data_writes = b""
        self.seconds = 0.0
        self.qemu_messages = []  # QEMU's own lines on its stderr (its trace lines aside)

    @property
    def verdict(self):
        return EXIT_STATUS.get(self.exit_status, f"exit status {self.exit_status}")


def count_apm_writes(trace_path):
    with open(trace_path, errors="replace") as trace:
        return [(port, value) for port, value, _ in apm_trace.parse_apm_writes(trace.read())]


def run(rom, debug_mode=2, boot_mode=None, notify_status=None, timeout=DEFAULT_TIMEOUT, keep_dir=None):
    """Boots ROM once (through S3 and back when the guest suspends) and returns the Evidence."""
    run_support.require_file(rom, "ROM")
    with run_support.work_folder(keep_dir, "tarnvale-q35-") as work:
        return _run_in(work, rom, debug_mode, boot_mode, notify_status, timeout)


def _run_in(work, rom, debug_mode, boot_mode, notify_status, timeout):
    paths = {name: os.path.join(work, name) for name in ("console.txt", "index.log", "data.log", "trace.txt")}
    for path in paths.values():
        if os.path.exists(path):
            os.remove(path)
    command = [
        shutil.which("qemu-system-i386") or "qemu-system-i386",
        "-machine", "q35", "-accel", "tcg", "-m", "128M", "-nodefaults", "-display", "none",
        "-bios", os.path.abspath(rom),  # a plain value, not a list of options: taken as it is
        "-chardev", f"file,id=console,path={qemu_machine.path_value(paths['console.txt'])}",
        "-device", "isa-debugcon,iobase=0xe9,chardev=console",
        *cmos_bank.qemu_arguments(paths["index.log"], paths["data.log"], debug_mode),
        "-device", "isa-debug-exit,iobase=0xf4,iosize=1",
        "-trace", "apm_io_write",
    ]
    if boot_mode is not None:
        command += ["-fw_cfg", f"name=opt/tarnvale/boot-mode,string=0x{boot_mode:x}"]
    if notify_status is not None:
        command += ["-fw_cfg", f"name=opt/tarnvale/notify-status,string=0x{notify_status:x}"]

    evidence = Evidence()
    start = time.monotonic()
    life_signs = [paths[name] for name in ("console.txt", "index.log", "data.log")]
    with open(paths["trace.txt"], "w") as trace, qemu_machine.Machine(
            command, timeout, stderr=trace, life_signs=life_signs, life_seconds=FIRST_SIGN_SECONDS) as machine:
        machine.start()
        if machine.wait_for_suspend():
            evidence.suspended = True
            evidence.apm_writes_before_suspend = len(count_apm_writes(paths["trace.txt"]))
            evidence.woken = machine.wakeup()
        evidence.exit_status = machine.wait_for_end()
        evidence.timed_out = machine.timed_out
        evidence.qemu_messages = machine.messages()
    evidence.seconds = time.monotonic() - start
    evidence.apm_writes = count_apm_writes(paths["trace.txt"])
    for name, attribute in (("console.txt", "console"), ("index.log", "index_writes"), ("data.log", "data_writes")):
        if os.path.exists(paths[name]):
            with open(paths[name], "rb") as f:
                data = f.read()
            setattr(evidence, attribute, data.decode(errors="replace") if attribute == "console" else data)
    return evidence


REFUSES = command_help.refuses(
    ["a ROM that is missing, unreadable or not a regular file", "a value out of its range (--debug-mode 0-255, "
     "--boot-mode and --notify-status 32 bits, --timeout above 0 and at most a week)",
     "a --keep folder that is not a folder, cannot be made or written, holds anything already, or is in use by "
     "another run", "a command line QEMU does not take (its own words are shown)",
     "a ROM that writes nothing to any evidence file within %d s of the start" % FIRST_SIGN_SECONDS],
    {0: "the stand-in reported a pass (exit device value 0x10)", 1: "anything else", 2: "refused, nothing written",
     "128+N": "interrupted by signal N (QEMU stopped, the work folder removed)"})


def arguments(argv):
    parser = argparse.ArgumentParser(prog="run_q35", description=__doc__, epilog=REFUSES,
                                     formatter_class=command_help.HelpFormatter)
    parser.add_argument("--rom", required=True, help="the stand-in ROM to boot (build/image/TarnvaleQ35.rom)")
    parser.add_argument("--debug-mode", type=run_support.byte_number, default=2,
                        help="what the CMOS debug-mode byte reads (0-255)")
    parser.add_argument("--boot-mode", type=run_support.uint32_number,
                        help="the boot mode the stand-in reports (default: 0x11 after the wake, full configuration "
                             "before)")
    parser.add_argument("--notify-status", type=run_support.uint32_number,
                        help="what NotifyPpi answers (IA-32) (default: success)")
    parser.add_argument("--timeout", type=run_support.seconds_number, default=DEFAULT_TIMEOUT,
                        help="seconds for the whole run")
    parser.add_argument("--keep", metavar="DIR",
                        help="keep the console, logs and trace in DIR, a new or an empty folder")
    tarnvale_version.add_version_option(parser, "run_q35")
    return parser.parse_args(argv)


def main():
    args = arguments(sys.argv[1:])
    e = run(args.rom, args.debug_mode, args.boot_mode, args.notify_status, args.timeout, args.keep)
    print("== debug console (port 0xE9)")
    print(e.console, end="" if e.console.endswith("\n") else "\n")
    print("== QEMU trace of APM writes (0xB2 is the software-SMI command port)")
    for port, value in e.apm_writes:
        print(f"apm write: port 0x{port:02X} value 0x{value:02X}")
    if not e.apm_writes:
        print("none")
    print("== upper CMOS index port 0x72, bytes written:", e.index_writes.hex(" ") or "none")
    print(f"== machine: {'suspended to S3 and woken; ' if e.woken else ''}"
          f"{'timed out' if e.timed_out else 'ended with ' + e.verdict} after {e.seconds:.1f} s")
    return 0 if e.exit_status == 33 else 1


if __name__ == "__main__":
    sys.exit(run_support.command_main("run_q35", main))
