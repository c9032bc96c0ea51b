"""The module inside Debian's OVMF for IA-32 through a cold boot, S3 and the wake, judged only by evidence
from outside the guest: the listener's text, the CMOS index-port log, QEMU's APM trace with the trigger's
and the waking stub's markers, and the exit status.
Usage: test_ovmf.py CASE FIRMWARE TRIGGER"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Platform", "Ovmf"))
import run_ovmf  # noqa: E402
from evidence_ports import EVIDENCE  # noqa: E402

REGISTER = "TarnvaleInit: Register EndOfPei Notify for Nonce restoration\n"
GENERATE = "[TN] (PEI) Generating SW SMI for Nonce restoration\n"
LEVEL_TEST = bytes([0xC0, run_ovmf.cmos_bank.INDEX_READBACK])  # one debug-level test: 0xC0, then the saved index

# Per case: debug mode, the module's messages on the cold boot and on the resume path, the level tests in
# all (each shown message costs two, its guard's and DebugMessage's own; a hidden one only the guard's), and
# whether the module is in the firmware at all.
CASES = {
    "s3_cycle_debug_mode_2": (2, [REGISTER], [REGISTER, GENERATE], 6, True),
    "debug_mode_0": (0, [], [], 3, True),
    "debug_mode_10": (10, [REGISTER], [REGISTER, GENERATE], 6, True),
    "unmodified_firmware": (2, None, None, 0, False),
}


def check(e, mode_case):
    _, cold, resume, level_tests, inside = mode_case
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    expect(e.suspended and e.woken, "the machine was not suspended and woken")
    expect(e.os_resumed, f"the machine ended with {e.verdict}, not at the OS waking vector")
    suspend, wake = e.marker_index(EVIDENCE["SUSPEND_MARKER"]), e.marker_index(EVIDENCE["WAKE_MARKER"])
    expect(suspend is not None and wake is not None and suspend < wake,
           f"the trace does not hold the suspend marker and then the wake marker once each ({suspend}, {wake})")
    smis = e.smi_commands(0xFB)
    if inside:
        boots = e.boots()
        expect(e.listener.startswith(run_ovmf.REGISTERED), "the listener's port got text before it registered")
        expect(len(boots) == 2, f"the listener registered on {len(boots)} boots, expected the cold boot and the resume")
        if len(boots) == 2:
            expect(e.messages(boots[0]) == cold, f"cold-boot messages {e.messages(boots[0])}, expected {cold}")
            expect(e.messages(boots[1]) == resume, f"resume messages {e.messages(boots[1])}, expected {resume}")
        expect("unreadable" not in e.listener and "refused" not in e.listener, "the listener refused or could not read")
        expect(len(smis) == 1, f"{len(smis)} writes of 0xFB to 0xB2, expected one")
        expect(len(smis) == 1 and suspend is not None and wake is not None and suspend < smis[0] < wake,
               "the 0xFB is not after the wake and before the OS waking vector")
    else:
        # The firmware alone: the evidence readers must see nothing of the module or the listener.
        expect(e.listener == "", f"the listener's port got {e.listener!r}")
        expect(smis == [], f"{len(smis)} writes of 0xFB to 0xB2")
    expect(e.index_writes == LEVEL_TEST * level_tests,
           f"index port got {e.index_writes.hex(' ') or 'nothing'}, expected {level_tests} level tests")
    expect(e.data_writes == b"", "the CMOS data port was written")
    return failures


def main(case, firmware, trigger):
    if case not in CASES:
        sys.exit(f"unknown case {case}")
    e = run_ovmf.run(firmware, trigger, debug_mode=CASES[case][0], timeout=90)
    failures = check(e, CASES[case])
    if failures:
        run_ovmf.print_evidence(e)
    for failure in failures:
        print(f"FAIL {case}: {failure}")
    print(f"{case}: {'ok' if not failures else 'FAILED'} ({run_ovmf.summary(e)})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
