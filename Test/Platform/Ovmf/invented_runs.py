# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Invented firmware runs for the judges' tests: the lines each evidence file of a sound run would hold, as the
guest programs and QEMU write them, which a test then spoils in one way and feeds through the real parsers.

sound_run(wakes, os_kind) -> Run; Run.evidence() -> ovmf_evidence.Evidence, filled as the driver fills it."""
import os
import sys
from dataclasses import dataclass, field

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Platform", "Ovmf"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Platform", "Emulator"))
from evidence_ports import EVIDENCE  # noqa: E402
from ovmf_evidence import GENERATE, LEVEL_TEST, REGISTER, REGISTERED, WIPED_FINGERPRINT, Evidence  # noqa: E402

FINGERPRINT = 0xD7B188F5
PAGE = 0x9F000
SUSPEND = f"apm_io_write write addr=0x1 val=0x{EVIDENCE['SUSPEND_MARKER']:x}"
WAKE = f"apm_io_write write addr=0x1 val=0x{EVIDENCE['WAKE_MARKER']:x}"
FB = "apm_io_write write addr=0x0 val=0xfb"
ZERO = "apm_io_write write addr=0x0 val=0x0"


def kernel(level, text, seconds=1.0):
    return f"<{level}>[{seconds:12.6f}] {text}"


def guest(text, seconds=1.0):
    return f"<14>[{seconds:12.6f}] tarnvale-os: {text}"


@dataclass
class Run:
    os_kind: str
    wakes: int
    listener: list = field(default_factory=list)
    os: list = field(default_factory=list)
    smm: list = field(default_factory=list)
    trace: list = field(default_factory=list)
    index: bytes = b""
    exit_status: int = 0
    timed_out: bool = False
    suspends: int = 0
    wakeups: int = 0

    def evidence(self):
        e = Evidence(os_kind=self.os_kind)
        e.feed_listener(self.listener)
        e.feed_smm(self.smm)
        e.feed_os(self.os)
        e.feed_trace(self.trace)
        e.index_writes = self.index
        e.exit_status = None if self.timed_out else self.exit_status
        e.timed_out = self.timed_out
        e.suspend_times = [10.0 + 2.0 * n for n in range(self.suspends)]
        e.wakeups = self.wakeups
        e.seconds = 10.0 + 2.0 * self.suspends
        return e


def sound_run(wakes=3, os_kind="stub"):
    run = Run(os_kind, wakes, suspends=wakes, wakeups=wakes)
    run.listener = [f"{REGISTERED}, callback at 0x1EF3E28C", REGISTER.rstrip("\n")]
    run.smm = [f"[nonce-smm] ready: nonce from RDRAND, kept in SMRAM, fingerprint 0x{FINGERPRINT:08X}; page at "
               f"0x{PAGE:X}, outside the 2 SMRAM range(s); PM base 0x600; 1 CPU(s)"]
    run.trace = [ZERO] * 5
    if os_kind == "stub":
        run.os = ["[s3-trigger] started", f"[s3-trigger] nonce page at 0x{PAGE:08X}",
                  f"[s3-trigger] cold boot: restore count 0, nonce fingerprint 0x{FINGERPRINT:08X}"]
        run.exit_status = (EVIDENCE["EXIT_OS_RESUMED"] << 1) | 1
    else:
        run.os = ["\x1b[2J EFI stub: Loaded initrd", kernel(6, "Linux version 6.1"),
                  guest(f"cold boot: nonce page at 0x{PAGE:08X}, restore count 0, nonce from RDRAND, "
                        f"fingerprint 0x{FINGERPRINT:08X}")]
        run.exit_status = 0
    for n in range(1, wakes + 1):
        run.listener += [f"{REGISTERED}, callback at 0x0084752C", REGISTER.rstrip("\n"), GENERATE.rstrip("\n")]
        run.smm.append(f"[nonce-smm] 0xFB: nonce restored, restore {n}, fingerprint 0x{FINGERPRINT:08X}; CPU 0 of 1")
        if os_kind == "stub":
            run.trace += [SUSPEND, ZERO, FB, ZERO, WAKE]
            run.os += [f"[wake] {n}: restore count {n}, nonce fingerprint 0x{FINGERPRINT:08X}",
                       f"[wake] {n}: at the end of the wake: restore count 0, nonce fingerprint 0x{WIPED_FINGERPRINT:08X}"]
        else:
            run.smm.append("[nonce-smm] 0xFB refused: no wake in progress (WAK_STS clear)")
            run.trace += [SUSPEND, ZERO, FB, ZERO, WAKE, FB, ZERO]
            run.os += [guest(f"suspend {n}"), kernel(6, "PM: suspend entry (deep)"),
                       kernel(6, "ACPI: PM: Waking up from system sleep state S3"),
                       guest(f"wake {n}: restore count {n}, nonce fingerprint 0x{FINGERPRINT:08X}, nonce as at the cold "
                             "boot, WAK_STS clear, run-time 0xFB left the page untouched, CPUs 0")]
    if os_kind == "linux":
        run.os += [guest(f"done after {wakes} wakes"), kernel(0, "reboot: Power down")]
    run.index = LEVEL_TEST * (2 + 4 * wakes)
    return run
