# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The module and the nonce-restore SMM driver inside Debian's OVMF for IA-32, through a cold boot and several S3
wakes in one power-on, with an OS side on top (the project's stub, or Debian's Linux), judged only by evidence from
outside the guest (Platform/Ovmf/wake_judge.py says what a sound run shows).

A restore case must pass every check. A control case (one half of the contract missing) must fail the restore
checks on every wake, and pass every other check.
Usage: test_ovmf.py CASE FIRMWARE [--trigger EFI] [--initrd INITRD] [--kernel VMLINUZ]"""
import argparse
import os
import sys
from dataclasses import dataclass, field

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Platform", "Ovmf"))
import run_ovmf  # noqa: E402
from evidence_ports import EVIDENCE  # noqa: E402

EXTRA, STALE, STORM, KEEPS, RUNTIME = (EVIDENCE[name] for name in (
    "OS_EXTRA_FB", "OS_STALE_FB", "OS_FB_STORM", "OS_KEEPS_WAK_STS", "OS_RUNTIME_FB"))


@dataclass
class Case:
    run: dict  # RunConfig fields beside the firmware and the OS side's files
    parts: dict = field(default_factory=dict)  # what the firmware lacks: module, smm_driver, smm_console, listener
    control: bool = False  # the restore checks must fail on every wake
    nonce_source: str = None


def stub(**run):
    return {"os_kind": "stub", **run}


def linux(**run):
    return {"os_kind": "linux", **run}


CASES = {
    # The stub OS side.
    "wakes_debug_mode_2": Case(stub(wakes=3, cpu="max"), nonce_source="RDRAND"),
    "debug_mode_0": Case(stub(wakes=2, debug_mode=0), nonce_source="the time-stamp counter (no RDRAND"),
    "debug_mode_10": Case(stub(wakes=2, debug_mode=10, cpu="max")),
    "smp_4": Case(stub(wakes=3, cpu="max", smp=4)),
    "cold_boot_fb_ignored": Case(stub(wakes=2, cold_boot_fb=True)),
    "os_extra_fb": Case(stub(wakes=3, misbehaviour=EXTRA)),
    "os_stale_fb": Case(stub(wakes=3, misbehaviour=STALE)),
    "os_fb_storm": Case(stub(wakes=2, misbehaviour=STORM)),
    "os_keeps_wak_sts": Case(stub(wakes=3, misbehaviour=KEEPS | RUNTIME)),
    "os_runtime_fb": Case(stub(wakes=2, misbehaviour=RUNTIME)),
    "release_smm_driver": Case(stub(wakes=2, cpu="max"), {"smm_console": False}),
    "no_module_control": Case(stub(wakes=3), {"module": False}, control=True),
    "no_smm_driver_control": Case(stub(wakes=2), {"smm_driver": False}, control=True),
    "unmodified_firmware": Case(stub(wakes=2), {"module": False, "smm_driver": False, "listener": False},
                                control=True),
    # Debian's Linux as the OS side.
    "linux_host_wakes": Case(linux(wakes=3, cpu="max"), nonce_source="RDRAND"),
    "linux_rtc_wakes": Case(linux(wakes=2, cpu="max", wake_by="rtc")),
    "linux_bios_date_2010": Case(linux(wakes=2, cpu="max", bios_date="01/01/2010")),
    "linux_smp_4": Case(linux(wakes=2, cpu="max", smp=4)),
    "linux_default_cpu": Case(linux(wakes=2), nonce_source="the time-stamp counter (no RDRAND"),
    "linux_debug_mode_0": Case(linux(wakes=2, cpu="max", debug_mode=0)),
    # A hostile OS switches the PM block's decode off or moves it for its 0xFB, at the cold boot and after each wake.
    "linux_decode_attacks": Case(linux(wakes=2, cpu="max", decode_attacks=True)),
    "linux_no_smm_driver_control": Case(linux(wakes=2, cpu="max"), {"smm_driver": False}, control=True),
    "linux_unmodified_firmware": Case(linux(wakes=2, cpu="max"),
                                      {"module": False, "smm_driver": False, "listener": False}, control=True),
}


def check(e, case, config):
    expect = run_ovmf.expectations(config, **case.parts)
    expect.nonce_source = case.nonce_source
    verdict = run_ovmf.wake_judge.judge(e, expect)
    if not case.control:
        return verdict.faults()
    for line in verdict.faults():
        print(f"control (expected to differ): {line}")
    return verdict.control_faults(config.wakes)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("firmware")
    parser.add_argument("--trigger")
    parser.add_argument("--initrd")
    parser.add_argument("--kernel")
    args = parser.parse_args(argv)
    case = CASES[args.case]
    config = run_ovmf.RunConfig(firmware=args.firmware, trigger=args.trigger, initrd=args.initrd, kernel=args.kernel,
                                **case.run)
    e = run_ovmf.run(config)
    failures = check(e, case, config)
    if failures:
        run_ovmf.print_evidence(e)
    for failure in failures:
        print(f"FAIL {args.case}: {failure}")
    print(f"{args.case}: {'ok' if not failures else 'FAILED'} ({run_ovmf.wake_judge.summary(e)})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(run_ovmf.run_support.command_main("test_ovmf", lambda: main(sys.argv[1:])))
