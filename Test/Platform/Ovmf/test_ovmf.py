"""The module and the nonce-restore SMM driver inside Debian's OVMF for IA-32, through a cold boot and several S3
wakes in one power-on, judged only by evidence from outside the guest: the listener's text, the S3 trigger's and
its waking code's lines, the SMM driver's lines, the CMOS index-port log, QEMU's APM trace with the suspend and
wake markers, and the exit status.

Per wake, a restore case must show: exactly one 0xFB, after that wake's suspend marker and before its wake marker;
the nonce page holding the nonce again (the cold boot's fingerprint) with a restore count equal to the wake's
number when the waking code first looks; the SMM driver's restore line for it; the listener's messages of that
wake. A control case (one half of the contract missing) must fail those restore checks on every wake.
Usage: test_ovmf.py CASE FIRMWARE TRIGGER"""
import os
import sys
from dataclasses import dataclass

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Platform", "Ovmf"))
import run_ovmf  # noqa: E402

REGISTER, GENERATE = run_ovmf.REGISTER, run_ovmf.GENERATE
LEVEL_TEST = bytes([0xC0, run_ovmf.cmos_bank.INDEX_READBACK])  # one debug-level test: 0xC0, then the saved index

# Per debug mode: the module's messages on the cold boot and on each wake, and the level tests each costs (a shown
# message costs two, its guard's and DebugMessage's own; a hidden one only the guard's).
MODES = {
    0: ([], [], 1, 2),
    2: ([REGISTER], [REGISTER, GENERATE], 2, 4),
    10: ([REGISTER], [REGISTER, GENERATE], 2, 4),
}


@dataclass
class Case:
    debug_mode: int
    wakes: int
    module: bool  # the module is in the firmware
    smm_driver: bool  # the nonce-restore SMM driver is in the firmware
    listener: bool = True
    cpu: str = None  # QEMU's default CPU has no RDRAND; "max" has
    cold_boot_fb: bool = False  # the trigger writes 0xFB on the cold boot, as a careless OS might


CASES = {
    "wakes_debug_mode_2": Case(2, 3, True, True, cpu="max"),
    "debug_mode_0": Case(0, 2, True, True),
    "debug_mode_10": Case(10, 2, True, True, cpu="max"),
    "cold_boot_fb_ignored": Case(2, 2, True, True, cold_boot_fb=True),
    "no_module_control": Case(2, 3, False, True),
    "no_smm_driver_control": Case(2, 2, True, False),
    "unmodified_firmware": Case(2, 2, False, False, listener=False),
}


def fingerprint(nonce):
    """FNV-1a over the 16 bytes, 32 bits: the fingerprint the guest programs print, reckoned here on its own."""
    value = 0x811C9DC5
    for byte in nonce:
        value = ((value ^ byte) * 0x01000193) & 0xFFFFFFFF
    return value


WIPED = fingerprint(bytes(16))


def restore_failures(e, wakes):
    """Each way the run falls short of a restore on every wake; empty when every wake had its nonce back. A wake's
    own failures begin 'wake N:'."""
    failures = []
    ready, cold = e.smm_ready(), e.cold_page()
    if ready is None:
        failures.append("no 'ready' line of the SMM driver")
    if cold is None or ready is None or cold != (0, ready[1]):
        failures.append(f"the trigger found {cold} in the page at the cold boot, not restore count 0 and the "
                        f"SMM driver's fingerprint")
    for wake in run_ovmf.wakes(e):
        failures += [f"wake {wake.number}: {fault}" for fault in run_ovmf.restore_faults(wake, ready and ready[1])]
    if len(e.smm_restores()) != wakes:
        failures.append(f"the SMM driver reported {len(e.smm_restores())} restores, expected {wakes}")
    return failures


def check(e, case):
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    expect(len(e.suspend_times) == case.wakes and e.wakeups == case.wakes,
           f"{len(e.suspend_times)} suspends and {e.wakeups} wakes, expected {case.wakes} of each")
    expect(e.os_resumed, f"the machine ended with {e.verdict}, not at the OS waking vector after the last wake")
    windows = e.wake_windows()
    expect(windows is not None and len(windows) == case.wakes,
           f"the trace does not hold {case.wakes} suspend markers, each followed by its wake marker")
    pages, wake_lines = e.wake_pages()
    expect(sorted(pages) == list(range(1, case.wakes + 1)) and wake_lines == case.wakes,
           f"the waking code's lines are for wakes {sorted(pages)}, expected 1 to {case.wakes} once each")
    expect(e.data_writes == b"", "the CMOS data port was written")

    inside, outside = run_ovmf.fb_per_wake(e)
    if case.module:
        cold, resume, cold_tests, resume_tests = MODES[case.debug_mode]
        boots = e.boots()
        expect(e.listener.startswith(run_ovmf.REGISTERED), "the listener's port got text before it registered")
        expect(len(boots) == case.wakes + 1, f"the listener registered on {len(boots)} boots, expected the cold boot "
                                             f"and {case.wakes} wakes")
        for number, boot in enumerate(boots):
            wanted = cold if number == 0 else resume
            expect(e.messages(boot) == wanted, f"boot {number + 1}: messages {e.messages(boot)}, expected {wanted}")
        expect("unreadable" not in e.listener and "refused" not in e.listener, "the listener refused or could not read")
        windows = e.wake_windows() or [(len(e.apm_writes), None)]
        cold_boot = [i for i in outside if i < windows[0][0]]
        expect(inside is not None and [len(w) for w in inside] == [1] * case.wakes
               and len(outside) == len(cold_boot) == (1 if case.cold_boot_fb else 0),
               f"0xFB per wake {[len(w) for w in inside] if inside is not None else None}, {len(outside)} outside "
               "every wake; expected exactly one in each wake, between its suspend and its wake marker, and none "
               "outside but the trigger's own on the cold boot")
        tests = cold_tests + case.wakes * resume_tests
        expect(e.index_writes == LEVEL_TEST * tests,
               f"index port got {e.index_writes.hex(' ') or 'nothing'}, expected {tests} level tests")
    else:
        expect(e.smi_commands(0xFB) == [], f"{len(e.smi_commands(0xFB))} writes of 0xFB to 0xB2 without the module")
        expect(e.index_writes == b"", "the index port was written without the module")
    if not case.listener:
        expect(e.listener == "", f"the listener's port got {e.listener!r}")

    if case.cold_boot_fb:
        # SMM restores on the resume path only: the trigger's 0xFB finds no wake in progress, the page stays wiped,
        # and the 0xFB does not linger on the port for the first wake's early SMI (wake 1 still sees restore 1).
        expect(e.smm_refusals() == ["no wake in progress (WAK_STS clear)"],
               f"the SMM driver refused {e.smm_refusals()}, expected the cold boot's 0xFB alone")
        expect(e.page_after_cold_boot_fb() == (0, WIPED),
               f"after the cold boot's 0xFB the page held {e.page_after_cold_boot_fb()}, not the wiped page")
    else:
        expect(e.smm_refusals() == [], f"the SMM driver refused {e.smm_refusals()}")

    restore = restore_failures(e, case.wakes)
    if case.module and case.smm_driver:
        failures += restore
    else:
        # A control case: the checks the restore cases pass must fail here, on every wake.
        pages, _ = e.wake_pages()
        failing_wakes = [n for n in range(1, case.wakes + 1) if any(f.startswith(f"wake {n}:") for f in restore)]
        expect(failing_wakes == list(range(1, case.wakes + 1)),
               f"the restore checks failed only for wakes {failing_wakes}: a control case must fail them on every wake")
        for line in restore:
            print(f"control (expected to differ): {line}")
        if case.smm_driver:
            ready = e.smm_ready()
            expect(ready is not None and e.cold_page() == (0, ready[1]),
                   "the SMM driver did not publish its page at the cold boot")
            expect(all(page == (0, WIPED) for page in pages.values()),
                   f"the page did not stay wiped: {pages}")
            expect(e.smm_restores() == [], f"the SMM driver restored {len(e.smm_restores())} times with no 0xFB")
        else:
            expect(e.smm == "" and all(page == "no page" for page in pages.values()),
                   "an SMM driver or a nonce page turned up in a firmware without the driver")
    return failures


def main(case_name, firmware, trigger):
    if case_name not in CASES:
        sys.exit(f"unknown case {case_name}")
    case = CASES[case_name]
    e = run_ovmf.run(firmware, trigger, debug_mode=case.debug_mode, wakes=case.wakes, cpu=case.cpu,
                     cold_boot_fb=case.cold_boot_fb)
    failures = check(e, case)
    if failures:
        run_ovmf.print_evidence(e)
    for failure in failures:
        print(f"FAIL {case_name}: {failure}")
    print(f"{case_name}: {'ok' if not failures else 'FAILED'} ({run_ovmf.summary(e)})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(run_ovmf.run_support.command_main("test_ovmf", lambda: main(*sys.argv[1:4])))
