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
ATTACK = f"apm_io_write write addr=0x1 val=0x{EVIDENCE['DECODE_ATTACK_MARKER']:x}"
RESTORED = f"apm_io_write write addr=0x1 val=0x{EVIDENCE['DECODE_RESTORED_MARKER']:x}"
ATTACK_REFUSALS = ["[nonce-smm] 0xFB refused: ACPI_EN is clear, so the PM block is not decoded"] + \
    ["[nonce-smm] 0xFB refused: PMBASE no longer decodes the PM block where it was at setup"] * 3


def pm_write(address, name, value=0x21, size=4):
    """QEMU's trace of a write to a device register (the decode attacks' runs trace them all)."""
    return (f"memory_region_ops_write cpu 0 mr 0x55d0c0ffee00 addr 0x{address:x} value 0x{value:x} size {size} "
            f"name '{name}'")


def with_decode_attacks(run):
    """A sound Linux run whose guest attacks the decode at the cold boot and after each wake, as the OS side does:
    per attack a start marker, the 0xFB and the driver dropping it, the restored marker; one line per phase; the
    driver's refusals. Returns run."""
    attacks = [ATTACK, FB, ZERO, RESTORED] * EVIDENCE["DECODE_ATTACKS"]
    first_suspend = run.trace.index(SUSPEND)
    run.trace[first_suspend:first_suspend] = attacks
    for n in range(run.wakes, 0, -1):  # after each wake's run-time 0xFB, before the next suspend (or the end)
        suspends = [i for i, line in enumerate(run.trace) if line == SUSPEND]
        end = suspends[n] if n < len(suspends) else len(run.trace)
        run.trace[end:end] = attacks
    cold = next(i for i, line in enumerate(run.os) if "tarnvale-os: cold boot" in line)
    run.os.insert(cold + 1, guest("decode attacks at the cold boot: 4 of 4 left the page untouched"))
    for n in range(1, run.wakes + 1):
        at = next(i for i, line in enumerate(run.os) if f"tarnvale-os: wake {n}:" in line)
        run.os.insert(at + 1, guest(f"decode attacks after wake {n}: 4 of 4 left the page untouched"))
    ready = 1
    run.smm[ready:ready] = ATTACK_REFUSALS
    for n in range(1, run.wakes + 1):
        run.smm += ATTACK_REFUSALS
    return run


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
            run.smm.append("[nonce-smm] 0xFB refused: the OS owns the fixed hardware (SCI_EN set)")
            run.trace += [SUSPEND, ZERO, FB, ZERO, WAKE, FB, ZERO]
            run.os += [guest(f"suspend {n}"), kernel(6, "PM: suspend entry (deep)"),
                       kernel(6, "ACPI: PM: Waking up from system sleep state S3"),
                       guest(f"wake {n}: restore count {n}, nonce fingerprint 0x{FINGERPRINT:08X}, nonce as at the cold "
                             "boot, WAK_STS clear, run-time 0xFB left the page untouched, CPUs 0")]
    if os_kind == "linux":
        run.os += [guest(f"done after {wakes} wakes"), kernel(0, "reboot: Power down")]
    run.index = LEVEL_TEST * (2 + 4 * wakes)
    return run
