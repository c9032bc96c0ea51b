#!/usr/bin/env python3
"""Runs a firmware image (Debian's OVMF for IA-32, or a copy with files added) on an emulated Q35
machine through a real S3 cycle, and collects only what can be seen from outside the guest:
- the listener's text (isa-debugcon at the listener's port), and the S3 trigger's own lines;
- the upper CMOS bank's index-port log (the 0x72 stand-in) and data-port writes (0x73);
- QEMU's trace of APM port writes, with the trigger's suspend marker and the waking stub's marker;
- the exit status (the waking stub ends the machine through isa-debug-exit).

The S3 trigger boots from a FAT disk as \\EFI\\BOOT\\BOOTIA32.EFI and enters S3; the driver waits for
QEMU's SUSPEND event and wakes the machine. Every run gets a fresh copy of the variable store.

As a command: run_ovmf.py --firmware FD --trigger EFI [--debug-mode N] [--keep DIR] [--timeout S]"""
import argparse
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Emulator"))
import apm_trace  # noqa: E402
import cmos_bank  # noqa: E402
import qemu_machine  # noqa: E402
from evidence_ports import EVIDENCE  # noqa: E402

OVMF_VARS = "/usr/share/OVMF/OVMF32_VARS_4M.fd"
LISTENER_TAG = "[listener] "
REGISTERED = LISTENER_TAG + "registered with the status-code router"
MEMORY = "512M"  # the module's relocated copy lands near 0x1EF3F000 on a cold boot


class Evidence:
    def __init__(self):
        self.exit_status = None
        self.timed_out = False
        self.suspended = False
        self.woken = False
        self.listener = ""
        self.trigger = ""
        self.apm_writes = []  # (port, value) in order, from QEMU's trace
        self.apm_lines = []  # the same writes as QEMU's trace lines
        self.index_writes = b""
        self.data_writes = b""
        self.seconds = 0.0

    def boots(self):
        """The listener's text per boot: each boot begins where the listener registered."""
        parts = self.listener.split(REGISTERED)
        return [REGISTERED + part for part in parts[1:]]

    def messages(self, boot_text):
        """The rendered lines of one boot, without the listener's own lines."""
        return [line + "\n" for line in boot_text.splitlines() if line and not line.startswith(LISTENER_TAG)]

    def marker_index(self, marker):
        """Position in the APM trace of the one status-port write of marker, or None (absent or repeated)."""
        hits = [i for i, write in enumerate(self.apm_writes) if write == (EVIDENCE["APM_STATUS_PORT"], marker)]
        return hits[0] if len(hits) == 1 else None

    def smi_commands(self, value):
        return [i for i, write in enumerate(self.apm_writes) if write == (apm_trace.APM_CONTROL_PORT, value)]

    @property
    def os_resumed(self):
        return self.exit_status == (EVIDENCE["EXIT_OS_RESUMED"] << 1) | 1

    @property
    def verdict(self):
        if self.timed_out:
            return "timed out"
        names = {(EVIDENCE["EXIT_OS_RESUMED"] << 1) | 1: "the OS waking vector ran",
                 (EVIDENCE["EXIT_TRIGGER_FAILED"] << 1) | 1: "the S3 trigger failed"}
        return names.get(self.exit_status, f"exit status {self.exit_status}")


def qemu_command(firmware, variables, fat_dir, paths, debug_mode):
    return [
        shutil.which("qemu-system-i386") or "qemu-system-i386",
        "-machine", "q35,smm=on", "-accel", "tcg", "-m", MEMORY, "-nodefaults", "-display", "none",
        # The firmware needs SMM and a flash whose variable half only SMM may write.
        "-global", "driver=cfi.pflash01,property=secure,value=on",
        "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={firmware}",
        "-drive", f"if=pflash,format=raw,unit=1,file={variables}",
        "-global", "ICH9-LPC.disable_s3=0",
        "-drive", f"file=fat:{fat_dir},format=raw,if=none,id=boot,readonly=on",
        "-device", "virtio-blk-pci,drive=boot",
        "-chardev", f"file,id=listener,path={paths['listener']}",
        "-device", f"isa-debugcon,iobase=0x{EVIDENCE['LISTENER_DEBUG_PORT']:x},chardev=listener",
        "-chardev", f"file,id=trigger,path={paths['trigger']}",
        "-device", f"isa-debugcon,iobase=0x{EVIDENCE['TRIGGER_DEBUG_PORT']:x},chardev=trigger",
        *cmos_bank.qemu_arguments(paths["index"], paths["data"], debug_mode),
        "-device", f"isa-debug-exit,iobase=0x{EVIDENCE['DEBUG_EXIT_PORT']:x},iosize=1",
        "-trace", "apm_io_write",
    ]


def run(firmware, trigger, debug_mode=2, timeout=60, keep_dir=None):
    """One cold boot, S3 and wake of firmware; returns the Evidence. Never writes to firmware."""
    work = keep_dir or tempfile.mkdtemp(prefix="tarnvale-ovmf-")
    os.makedirs(work, exist_ok=True)
    paths = {name: os.path.join(work, file) for name, file in (
        ("listener", "listener.txt"), ("trigger", "trigger.txt"), ("index", "index.log"),
        ("data", "data.log"), ("trace", "trace.txt"), ("vars", "OVMF32_VARS_4M.fd"))}
    for path in paths.values():
        if os.path.exists(path):
            os.remove(path)
    shutil.copyfile(OVMF_VARS, paths["vars"])
    fat_dir = os.path.join(work, "disk")
    shutil.rmtree(fat_dir, ignore_errors=True)
    os.makedirs(os.path.join(fat_dir, "EFI", "BOOT"))
    shutil.copyfile(trigger, os.path.join(fat_dir, "EFI", "BOOT", "BOOTIA32.EFI"))

    evidence = Evidence()
    start = time.monotonic()
    command = qemu_command(firmware, paths["vars"], fat_dir, paths, debug_mode)
    with open(paths["trace"], "w") as trace, qemu_machine.Machine(command, timeout, stderr=trace) as machine:
        machine.start()
        if machine.wait_for_suspend():
            evidence.suspended = True
            evidence.woken = machine.wakeup()
        evidence.exit_status = machine.wait_for_end()
        evidence.timed_out = machine.timed_out
    evidence.seconds = time.monotonic() - start
    with open(paths["trace"], errors="replace") as trace:
        writes = apm_trace.parse_apm_writes(trace.read())
    evidence.apm_writes = [(port, value) for port, value, _ in writes]
    evidence.apm_lines = [line for _, _, line in writes]
    for name, attribute in (("listener", "listener"), ("trigger", "trigger"), ("index", "index_writes"),
                            ("data", "data_writes")):
        if os.path.exists(paths[name]):
            with open(paths[name], "rb") as f:
                data = f.read()
            setattr(evidence, attribute, data if attribute.endswith("writes") else data.decode(errors="replace"))
    if keep_dir is None:
        shutil.rmtree(work, ignore_errors=True)
    return evidence


def summary(e):
    """One line of what the evidence shows, without judging it."""
    suspend, wake = e.marker_index(EVIDENCE["SUSPEND_MARKER"]), e.marker_index(EVIDENCE["WAKE_MARKER"])
    fb = e.smi_commands(0xFB)
    placed = ""
    if len(fb) == 1 and suspend is not None and wake is not None:
        placed = " after the wake and before the OS waking vector" if suspend < fb[0] < wake else " out of place"
    boots = e.boots()
    messages = "/".join(str(len(e.messages(boot))) for boot in boots) or "none"
    return (f"summary: {'suspended to S3 and woken' if e.woken else 'no S3 cycle'}; listener on {len(boots)} boot(s), "
            f"module messages per boot {messages}; software SMI 0xFB x{len(fb)}{placed}; "
            f"CMOS level tests {e.index_writes.count(cmos_bank.LEVEL_TEST)}; "
            f"{e.verdict} after {e.seconds:.1f} s")


def print_evidence(e):
    print("== the listener's text (isa-debugcon 0x%X), per boot" % EVIDENCE["LISTENER_DEBUG_PORT"])
    for number, boot in enumerate(e.boots(), 1):
        print(f"-- boot {number} ({'cold' if number == 1 else 'S3 resume'})")
        print(boot, end="" if boot.endswith("\n") else "\n")
    if not e.boots():
        print("none")
    print("== the S3 trigger (isa-debugcon 0x%X)" % EVIDENCE["TRIGGER_DEBUG_PORT"])
    print(e.trigger, end="" if e.trigger.endswith("\n") or not e.trigger else "\n")
    print("== QEMU's trace of APM writes (addr 0x0 is port 0xB2, addr 0x1 port 0xB3): every software SMI")
    print("   command other than the firmware's own 0x00, and the markers on 0xB3")
    notes = {(EVIDENCE["APM_STATUS_PORT"], EVIDENCE["SUSPEND_MARKER"]): "the S3 trigger enters S3",
             (EVIDENCE["APM_STATUS_PORT"], EVIDENCE["WAKE_MARKER"]): "the OS waking vector runs"}
    for index, (write, line) in enumerate(zip(e.apm_writes, e.apm_lines)):
        if write in notes or (write[0] == apm_trace.APM_CONTROL_PORT and write[1] != 0x00):
            print(f"#{index}: {line}" + (f"  <- {notes[write]}" if write in notes else ""))
    firmware_smis = len(e.smi_commands(0x00))
    print(f"(and {firmware_smis} writes of 0x00 to 0xB2: the firmware's own SMIs)")
    print("== upper CMOS index port 0x72, bytes written:", e.index_writes.hex(" ") or "none")
    print(summary(e))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--firmware", required=True, help="flash image (code half) to boot")
    parser.add_argument("--trigger", required=True, help="the S3 trigger application")
    parser.add_argument("--debug-mode", type=lambda s: int(s, 0), default=2)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--keep", metavar="DIR", help="keep the texts, logs, trace and variable store in DIR")
    args = parser.parse_args()
    e = run(args.firmware, args.trigger, args.debug_mode, args.timeout, args.keep)
    print_evidence(e)
    return 0 if e.os_resumed else 1


if __name__ == "__main__":
    sys.exit(main())
