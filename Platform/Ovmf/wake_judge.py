# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The judges of a firmware run: what a run must show from outside the guest, given what went into it, and each way
it falls short, in words. Pure functions over ovmf_evidence's records, so each can be tried on invented evidence.

- Expect: what went into the run (the OS side, the wakes, which halves of the contract the firmware holds, how the
  OS side misbehaves, the CPUs) and so what a sound run shows.
- wakes(e) -> [Wake]: one record per suspend the run went through, joining the trace window, the OS side's report,
  the SMM driver's restore line and the listener's messages of that wake.
- wake_faults(wake, cold_fingerprint, expect) -> (restore faults, other faults) for one wake.
- judge(e, expect) -> Verdict: every fault of the run, the restore faults apart from the others, since a control
  case (one half of the contract missing) must fail exactly those on every wake and pass the rest.
- summary(e): one line of what the evidence shows, without judging it."""
import collections
import statistics
from dataclasses import dataclass, field

from evidence_ports import EVIDENCE
from ovmf_evidence import (GENERATE, LEVEL_TEST, REGISTER, WIPED_FINGERPRINT, fb_positions, wake_windows)

# Per debug mode: the module's messages on the cold boot and on each wake, and the level tests each boot costs (a
# shown message costs two, its guard's and DebugMessage's own; a hidden one only the guard's).
MODES = {
    0: ([], [], 1, 2),
    2: ([REGISTER], [REGISTER, GENERATE], 2, 4),
    10: ([REGISTER], [REGISTER, GENERATE], 2, 4),
}
NO_WAKE = "no wake in progress (WAK_STS clear)"
OS_OWNS = "the OS owns the fixed hardware (SCI_EN set)"  # after the OS took ACPI mode: the cold boot, run time
# The Linux OS side's decode attacks, as the driver refuses each: one with the decode off, three with it moved.
DECODE_OFF = "ACPI_EN is clear, so the PM block is not decoded"
DECODE_MOVED = "PMBASE no longer decodes the PM block where it was at setup"
ATTACKS = EVIDENCE["DECODE_ATTACKS"]
UNTOUCHED = "left the page untouched"


@dataclass
class Expect:
    wakes: int
    os_kind: str = "stub"  # "stub" (the S3 trigger and its waking code) or "linux"
    module: bool = True  # the module is in the firmware
    smm_driver: bool = True  # the nonce-restore SMM driver is in the firmware
    smm_console: bool = True  # the driver's emulator console (a release driver prints nothing)
    listener: bool = True
    debug_mode: int = 2
    misbehaviour: int = 0  # the stub's OVMF_OS_* sum
    cold_boot_fb: bool = False  # the stub writes 0xFB on the cold boot
    cpus: int = 1
    runtime_fb: bool = True  # Linux: the guest writes 0xFB at run time after every wake
    nonce_source: object = None  # the start of the ready line's source, when the case knows it
    decode_attacks: bool = False  # Linux: the guest attacks the PM block's decode at the cold boot and every wake

    def __post_init__(self):
        if self.module and self.debug_mode not in MODES:
            raise ValueError(f"no expectations for debug mode {self.debug_mode}")

    def misbehaves(self, what):
        return self.os_kind == "stub" and bool(self.misbehaviour & EVIDENCE[what])

    def fb_after(self, number):
        """The OS side's own 0xFB writes between wake `number`'s marker and the next suspend marker."""
        writes = 0
        if self.misbehaves("OS_EXTRA_FB"):
            writes += EVIDENCE["OS_EXTRA_FB_WRITES"]
        if self.misbehaves("OS_FB_STORM"):
            writes += EVIDENCE["OS_FB_STORM_WRITES"]
        if self.misbehaves("OS_RUNTIME_FB") or self.linux_runtime_fb():
            writes += 1
        if self.misbehaves("OS_STALE_FB") and number < self.wakes:
            writes += 1
        if self.linux_attacks():
            writes += ATTACKS
        return writes

    def fb_before_first_suspend(self):
        return (1 if self.cold_boot_fb else 0) + (ATTACKS if self.linux_attacks() else 0)

    def refusals(self):
        """{reason: (fewest, most)}: the 0xFBs the SMM driver must refuse, by the reason it must give. Those the OS
        writes once it has taken ACPI mode (the stub's cold-boot 0xFB, Linux's run-time one) find SCI_EN set; those
        the stub's waking code writes after the wake's one restore find WAK_STS clear. Writes close together may
        merge into one SMI, so a storm gives a range."""
        if not (self.smm_driver and self.smm_console):
            return {}
        owned = (self.wakes if self.linux_runtime_fb() else 0) + (1 if self.cold_boot_fb else 0)
        per_wake = EVIDENCE["OS_EXTRA_FB_WRITES"] if self.misbehaves("OS_EXTRA_FB") else 0
        if self.misbehaves("OS_RUNTIME_FB"):
            per_wake += 1
        fewest = most = per_wake * self.wakes
        if self.misbehaves("OS_STALE_FB"):
            # A stale 0xFB moves the next wake's one restore to its early SMI; the module's 0xFB then comes late.
            stale = self.wakes - 1
            fewest, most = fewest + stale, most + stale
        if self.misbehaves("OS_FB_STORM"):
            fewest, most = fewest + self.wakes, most + EVIDENCE["OS_FB_STORM_WRITES"] * self.wakes
        phases = self.wakes + 1 if self.linux_attacks() else 0  # the cold boot's attacks, and each wake's
        return {reason: span for reason, span in ((NO_WAKE, (fewest, most)), (OS_OWNS, (owned, owned)),
                                                  (DECODE_OFF, (phases, phases)),
                                                  (DECODE_MOVED, ((ATTACKS - 1) * phases,) * 2))
                if span != (0, 0)}

    def linux_attacks(self):
        """Whether the Linux guest attacks the decode: when asked, and only where it found a page to watch."""
        return self.os_kind == "linux" and self.decode_attacks and self.smm_driver

    def linux_runtime_fb(self):
        """Whether the Linux guest writes 0xFB at run time: when asked, and only where it found a page to watch."""
        return self.os_kind == "linux" and self.runtime_fb and self.smm_driver

    def cpus_online(self):
        return "0" if self.cpus == 1 else f"0-{self.cpus - 1}"


@dataclass
class Wake:
    """What one wake showed: the 0xFB writes in its window and after it, the OS side's report of it, the SMM
    driver's restore line with its number, the listener's messages of that boot, its seconds (suspend to suspend)."""
    number: int
    fb_inside: object  # None when the markers do not form windows
    fb_after: object
    os: object  # ovmf_evidence.OsWake, or None without a report
    smm_restore: object  # ovmf_evidence.SmmRestore numbered `number`, or None
    messages: object  # the listener's messages of the boot this wake began, or None without that boot
    seconds: object


def wakes(e, allow_open=False):
    """One Wake per suspend the run went through, in order. With allow_open (a run still going), a last suspend
    whose wake has not come yet does not spoil the windows of the wakes before it."""
    positions = fb_positions(e, allow_open)
    seconds = e.seconds_per_wake()
    restores = {restore.number: restore for restore in e.smm.restores}
    records = []
    for number in range(1, len(e.suspend_times) + 1):
        inside = after = None
        if positions is not None and number <= len(positions[0]):
            inside, after = len(positions[0][number - 1]), len(positions[1][number - 1])
        # Boot 0 is the cold boot; wake N begins boot N.
        messages = e.listener.boots[number] if number < len(e.listener.boots) else None
        records.append(Wake(number, inside, after, e.os.wakes.get(number), restores.get(number), messages,
                            seconds[number - 1]))
    return records


def _page_text(page):
    if isinstance(page, tuple):
        return f"restore count {page[0]}, fingerprint 0x{page[1]:08X}"
    return page or "no report"


def wake_faults(wake, cold_fingerprint, expect):
    """(restore faults, other faults) of one wake: the restore faults are what a control case must show."""
    restore, other = [], []
    n = wake.number
    report = wake.os
    if report is None:
        other.append("the OS side did not report this wake")
    wanted = (n, cold_fingerprint)
    if cold_fingerprint is None:
        restore.append("no cold-boot nonce to compare with")
    if report is not None and report.page != wanted:
        restore.append(f"the OS side found {_page_text(report.page)}; a restore is restore count {n} and the cold "
                       "boot's fingerprint")
    if expect.os_kind == "linux" and report is not None and report.nonce_same is not True:
        restore.append("the OS side did not find the cold boot's nonce, byte for byte")
    if expect.smm_console:
        got = wake.smm_restore
        if got is None or (got.number, got.fingerprint) != wanted:
            shown = f"restore {got.number}, fingerprint 0x{got.fingerprint:08X}" if got else "missing"
            restore.append(f"the SMM driver's restore line {n} is {shown}")
        elif got.cpus is not None and got.cpus != expect.cpus:
            other.append(f"the SMM driver's restore ran with {got.cpus} CPU(s), expected {expect.cpus}")

    module_fb = 1 if expect.module else 0
    if wake.fb_inside != module_fb:
        other.append(f"{wake.fb_inside} writes of 0xFB between its suspend and its wake marker, expected {module_fb}")
    if wake.fb_after != expect.fb_after(n):
        other.append(f"{wake.fb_after} writes of 0xFB after its wake marker, expected {expect.fb_after(n)} from the OS "
                     "side")
    if expect.listener:
        wanted_messages = MODES[expect.debug_mode][1] if expect.module else []
        if wake.messages != wanted_messages:
            other.append(f"the listener's messages of this boot were {wake.messages}, expected {wanted_messages}")
    if report is not None:
        other += _os_side_faults(report, expect)
    return restore, other


def _os_side_faults(report, expect):
    faults = []
    has_page = report.page != "no page"
    if expect.os_kind == "stub":
        # The waking code wipes the page and looks again as the wake ends: nothing may restore it in between.
        if has_page and report.end_page != (0, WIPED_FINGERPRINT):
            faults.append(f"at the end of the wake the page held {_page_text(report.end_page)}, not the wiped page")
        return faults
    if report.wak_sts_clear is not True:
        faults.append("WAK_STS was still set after the resume")
    if expect.runtime_fb:
        accepted = {UNTOUCHED} if has_page else {UNTOUCHED, "not written"}
        if report.runtime_fb not in accepted:
            faults.append(f"the run-time 0xFB {report.runtime_fb}")
    elif report.runtime_fb != "not written":
        faults.append(f"the OS side wrote a run-time 0xFB it was not asked to ({report.runtime_fb})")
    if report.cpus != expect.cpus_online():
        faults.append(f"CPUs {report.cpus} online after the resume, expected {expect.cpus_online()}")
    faults += [f"kernel log: {problem}" for problem in report.kernel_problems]
    return faults


@dataclass
class Verdict:
    run: list = field(default_factory=list)  # faults of the run as a whole, not of a restore
    cold: list = field(default_factory=list)  # the cold boot's page, against the nonce SMM took
    restore_run: list = field(default_factory=list)  # the number of restores
    wakes: dict = field(default_factory=dict)  # number -> (restore faults, other faults)

    def faults(self):
        """Every fault, each wake's beginning 'wake N:'."""
        found = self.run + self.cold + self.restore_run
        for number, (restore, other) in sorted(self.wakes.items()):
            found += [f"wake {number}: {fault}" for fault in restore + other]
        return found

    def control_faults(self, wakes):
        """What keeps a control case (one half of the contract missing) from holding: any fault but a restore
        fault, or a wake whose restore checks did not fail."""
        found = self.run + self.cold
        for number in range(1, wakes + 1):
            restore, other = self.wakes.get(number, ([], ["no such wake"]))
            found += [f"wake {number}: {fault}" for fault in other]
            if not restore:
                found.append(f"wake {number}: the restore checks passed, and a control case must fail them")
        return found


def cold_fingerprint(e, expect):
    """The fingerprint of the nonce taken at the cold boot: the SMM driver's ready line, or (a driver without a
    console) what the OS side found then; None when neither shows one."""
    if expect.smm_console:
        return e.smm.ready[0].fingerprint if len(e.smm.ready) == 1 else None
    cold = e.os.cold
    return cold.page[1] if cold is not None and isinstance(cold.page, tuple) else None


def judge(e, expect):
    verdict = Verdict()
    run, restore_run = verdict.run, verdict.restore_run

    def need(condition, fault, into=run):
        if not condition:
            into.append(fault)

    need(len(e.suspend_times) == expect.wakes and e.wakeups == expect.wakes,
         f"{len(e.suspend_times)} suspends and {e.wakeups} wakes, expected {expect.wakes} of each")
    windows = wake_windows(e.apm_writes)
    need(windows is not None and len(windows) == expect.wakes,
         f"the trace does not hold {expect.wakes} suspend markers, each followed by its wake marker")
    _end_faults(e, expect, need)
    os_log = e.os
    need(os_log.cold_lines == 1, f"the OS side reported the cold boot {os_log.cold_lines} times, expected once")
    need(sorted(os_log.wakes) == list(range(1, expect.wakes + 1)) and not os_log.repeated,
         f"the OS side reported wakes {sorted(os_log.wakes)} (repeated: {os_log.repeated}), expected 1 to "
         f"{expect.wakes} once each")
    need(not os_log.failures, f"the OS side failed: {os_log.failures}")
    # The kernel's log outside the wakes is shown, not judged: Linux says "reboot: Power down" at its most urgent
    # level as it powers off.
    need(e.data_writes == b"", "the CMOS data port was written")
    _module_faults(e, expect, need)
    _smm_faults(e, expect, need)
    _attack_faults(e, expect, need)

    fingerprint = cold_fingerprint(e, expect)
    cold = os_log.cold
    if expect.smm_driver:
        need(cold is not None and cold.page == (0, fingerprint),
             f"the OS side found {_page_text(cold.page) if cold else 'nothing'} at the cold boot, not restore count 0 "
             "and the driver's fingerprint", verdict.cold)
    need(len(e.smm.restores) == expect.wakes or not expect.smm_console,
         f"the SMM driver reported {len(e.smm.restores)} restores, expected {expect.wakes}", restore_run)
    for wake in wakes(e):
        verdict.wakes[wake.number] = wake_faults(wake, fingerprint, expect)
    return verdict


def _end_faults(e, expect, need):
    if e.timed_out:
        need(False, "the run timed out")
        return
    if expect.os_kind == "stub":
        resumed = (EVIDENCE["EXIT_OS_RESUMED"] << 1) | 1
        need(e.exit_status == resumed, f"the machine ended with exit status {e.exit_status}, not at the OS waking "
                                       "vector after the last wake")
    else:
        need(e.os.done == expect.wakes, f"the OS side said it was done after {e.os.done} wakes, expected "
                                        f"{expect.wakes}")
        need(e.exit_status == 0 and e.shutdown_reason in (None, "guest-shutdown"),
             f"the machine ended with exit status {e.exit_status} ({e.shutdown_reason}), not powered off by the OS")


def _module_faults(e, expect, need):
    positions = fb_positions(e)
    before = positions[2] if positions else e.smi_commands(0xFB)
    if expect.module:
        cold_messages, _, cold_tests, wake_tests = MODES[expect.debug_mode]
        need(len(e.listener.boots) == expect.wakes + 1,
             f"the listener registered on {len(e.listener.boots)} boots, expected the cold boot and {expect.wakes} "
             "wakes")
        need(not e.listener.before_registration,
             f"the listener's port got text before it registered: {e.listener.before_registration}")
        need(not e.listener.faults, f"the listener refused or could not read: {e.listener.faults}")
        need(bool(e.listener.boots) and e.listener.boots[0] == cold_messages,
             f"cold boot: messages {e.listener.boots[0] if e.listener.boots else None}, expected {cold_messages}")
        tests = cold_tests + expect.wakes * wake_tests
        need(e.index_writes == LEVEL_TEST * tests,
             f"the index port got {e.level_tests()} level tests ({len(e.index_writes)} bytes), expected {tests}")
    else:
        need(e.index_writes == b"", "the index port was written without the module")
    need(len(before) == expect.fb_before_first_suspend(),
         f"{len(before)} writes of 0xFB before the first suspend, expected {expect.fb_before_first_suspend()}")
    if not expect.listener:
        need(not e.listener.boots and not e.listener.before_registration, "the listener's port got text")


def _smm_faults(e, expect, need):
    smm = e.smm
    if not (expect.smm_driver and expect.smm_console):
        need(not e.smm_text, f"the SMM console got {e.smm_text[:3]}, expected nothing")
        if not expect.smm_driver:
            need(e.os.cold is not None and e.os.cold.page == "no page",
                 "a nonce page turned up in a firmware without the SMM driver")
        return
    need(len(smm.ready) == 1, f"the SMM driver was set up {len(smm.ready)} times, expected once")
    need(not smm.not_set_up, f"the SMM driver refused to set up: {smm.not_set_up}")
    need(not smm.other, f"the SMM console got lines of no known form: {smm.other[:3]}")
    if len(smm.ready) == 1:
        ready = smm.ready[0]
        need(ready.cpus in (None, expect.cpus), f"the SMM driver saw {ready.cpus} CPU(s), expected {expect.cpus}")
        need(expect.nonce_source is None or ready.source.startswith(expect.nonce_source),
             f"the nonce came from {ready.source!r}, expected {expect.nonce_source!r}")
        cold = e.os.cold
        if cold is not None:  # an OS side that never reported the cold boot is a fault of its own, above
            need(cold.address in (None, ready.page),
                 f"the OS side found the page at 0x{cold.address or 0:X}, the SMM driver put it at 0x{ready.page:X}")
    expected = expect.refusals()
    given = collections.Counter(smm.refusals)
    for reason in sorted(set(expected) | set(given)):
        fewest, most = expected.get(reason, (0, 0))
        need(fewest <= given[reason] <= most,
             f"the SMM driver refused {given[reason]} 0xFB(s) as '{reason}', expected "
             f"{fewest if fewest == most else f'{fewest} to {most}'}")


def _attack_faults(e, expect, need):
    """With the decode attacks: each phase's line says every attack left the page untouched, each attack is one
    window of the trace with the one 0xFB the guest wrote, and nothing in any window wrote to the PM block."""
    if not expect.linux_attacks():
        return
    phases = expect.wakes + 1
    wanted = {phase: (ATTACKS, ATTACKS) for phase in range(phases)}
    need(e.os.attacks == wanted,
         f"the OS side's decode attacks left the page untouched {e.os.attacks}, expected {wanted} (phase 0: the cold "
         "boot)")
    windows = e.attack_windows()
    need(windows is not None and len(windows) == ATTACKS * phases,
         f"the trace does not hold {ATTACKS * phases} decode attacks, each a start marker and a restored marker")
    if windows:
        fb = e.smi_commands(0xFB)
        counts = [sum(start < at < end for at in fb) for start, end in windows]
        need(all(count == 1 for count in counts), f"0xFB writes per decode attack {counts}, expected 1 each")
    pm_base = e.smm.ready[0].pm_base if len(e.smm.ready) == 1 else None
    inside = e.pm_writes_in_attacks(pm_base) if pm_base is not None else None
    need(inside == [], f"writes to the PM block during a decode attack: {(inside or ['no PM base known'])[:3]}")


def seconds_summary(values):
    if not values:
        return "none"
    return f"{min(values):.2f} / {statistics.median(values):.2f} / {max(values):.2f}"


def summary(e):
    """One line of what the evidence shows, without judging it."""
    positions = fb_positions(e)
    per_wake = "/".join(str(len(w)) for w in positions[0]) if positions is not None else "markers out of order"
    messages = "/".join(str(len(boot)) for boot in e.listener.boots) or "none"
    restored = "/".join(str(wake.page[0]) if isinstance(wake.page, tuple) else "-"
                        for _, wake in sorted(e.os.wakes.items()))
    end = "timed out" if e.timed_out else f"exit status {e.exit_status}"
    return (f"summary: {len(e.suspend_times)} suspend(s), {e.wakeups} wake(s); listener on {len(e.listener.boots)} "
            f"boot(s), module messages per boot {messages}; 0xFB per wake {per_wake or 'none'}; page restore count "
            f"per wake {restored or 'none'}; SMM restores {len(e.smm.restores)}, refusals {len(e.smm.refusals)}; "
            f"CMOS level tests {e.level_tests()}; seconds per wake (min / median / max) "
            f"{seconds_summary(e.seconds_per_wake())}; {end} after {e.seconds:.1f} s")
