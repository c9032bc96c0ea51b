#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Sleep cycling: one power-on of a firmware image through N S3 wakes with an OS side on top (the project's stub,
or Debian's Linux), each wake judged from outside the guest as soon as it is over, as the firmware cases judge it:
exactly one 0xFB from the module between the wake's suspend and wake markers and only the OS side's own after it;
the nonce page holding the cold boot's nonce again, with a restore count equal to the wake's number, when the OS
side first looks (Linux: byte for byte, WAK_STS clear, a run-time 0xFB refused with the page untouched, the CPUs
back, the kernel's log of the wake free of errors and warnings); the SMM driver's restore line for it; the module's
messages of that boot.

Prints the cold boot's line, one line per wake as it ends, then a summary: wakes, faults, seconds per wake
(minimum, median, maximum). Exit status 0 when the cold boot and every wake were sound and the run ended as it
should (the stub at its OS waking vector, Linux powered off); 1 otherwise; 2 for a refused input."""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_ovmf  # noqa: E402
from run_ovmf import run_support, tarnvale_version, wake_judge  # noqa: E402

DEBUG_MODE = 2  # both of the module's messages shown


def wake_details(wake, expect):
    """What one wake showed, in a few words."""
    parts = [f"0xFB x{wake.fb_inside}"]
    restore = wake.smm_restore
    if expect.smm_console:
        parts.append(f"SMM restore {restore.number}" if restore else "no SMM restore line")
    report = wake.os
    if report is None:
        parts.append("no report from the OS side")
    else:
        side = "Linux" if expect.os_kind == "linux" else "the waking code"
        page = report.page
        found = (f"restore count {page[0]}, fingerprint 0x{page[1]:08X}" if isinstance(page, tuple) else "no page")
        if expect.os_kind == "linux":
            found += (", nonce as at the cold boot" if report.nonce_same else "") + \
                f", WAK_STS {'clear' if report.wak_sts_clear else 'set'}, run-time 0xFB {report.runtime_fb}, " \
                f"online CPUs {report.cpus}, kernel log " + \
                ("clean" if not report.kernel_problems else f"{len(report.kernel_problems)} problem(s)")
        parts.append(f"{side}: {found}")
    if expect.listener:
        parts.append(f"{len(wake.messages) if wake.messages is not None else 'no'} messages")
    parts.append(f"{wake.seconds:.2f} s")
    return ", ".join(parts)


def wake_line(wake, fingerprint, expect):
    """The verdict line of one wake, and whether it had a fault."""
    restore, other = wake_judge.wake_faults(wake, fingerprint, expect)
    faults = restore + other
    verdict = "ok" if not faults else "FAULT: " + "; ".join(faults)
    return f"wake {wake.number}: {verdict} ({wake_details(wake, expect)})", bool(faults)


def cold_boot_line(e, expect):
    """The cold boot's line, and whether it had a fault: the SMM driver set up once, the OS side's first look at
    the page."""
    ready = e.smm.ready
    fingerprint = wake_judge.cold_fingerprint(e, expect)
    cold = e.os.cold
    faults = []
    if expect.smm_console and len(ready) != 1:
        faults.append(f"the SMM driver was set up {len(ready)} times, expected once")
    if cold is None or cold.page != (0, fingerprint) or e.os.cold_lines != 1:
        faults.append("the OS side did not find restore count 0 and the driver's nonce in the page")
    source = f"nonce from {ready[0].source}" if len(ready) == 1 else "no ready line"
    found = (f"restore count {cold.page[0]}, fingerprint 0x{cold.page[1]:08X}" if cold and isinstance(cold.page, tuple)
             else "no nonce page")
    verdict = "ok" if not faults else "FAULT: " + "; ".join(faults)
    return f"cold boot: {verdict} (SMM driver: {source}; the OS side found {found})", bool(faults)


class Soak:
    """Judges each wake as the run reports it over, and counts the faults."""

    def __init__(self, expect):
        self.expect = expect
        self.faults = 0
        self.judged = 0
        self.seconds = []
        self.cold_done = False

    def on_wake(self, number, e):
        if not self.cold_done:
            line, faulty = cold_boot_line(e, self.expect)
            print(line, flush=True)
            self.faults += faulty
            self.cold_done = True
        still_going = number < len(e.suspend_times)
        for wake in wake_judge.wakes(e, allow_open=still_going)[self.judged:number]:
            line, faulty = wake_line(wake, wake_judge.cold_fingerprint(e, self.expect), self.expect)
            print(line, flush=True)
            self.faults += faulty
            self.seconds.append(wake.seconds)
        self.judged = max(self.judged, number)

    def finish(self, e):
        """The run's own faults (its end, its counts), then the summary line."""
        if not self.cold_done:
            self.on_wake(0, e)
        verdict = wake_judge.judge(e, self.expect)
        run_faults = verdict.run + verdict.restore_run  # the cold boot's page was judged on its own line
        for fault in run_faults:
            print(f"run: FAULT: {fault}")
        missing = self.expect.wakes - self.judged
        self.faults += len(run_faults) + max(missing, 0)
        print(f"soak: {self.judged} of {self.expect.wakes} wakes, {self.faults} fault(s); seconds per wake "
              f"(min / median / max) {wake_judge.seconds_summary(self.seconds)}; "
              f"{'timed out' if e.timed_out else f'exit status {e.exit_status}'} after {e.seconds:.0f} s", flush=True)
        return 0 if self.faults == 0 else 1


REFUSES = run_ovmf.command_help.refuses(
    ["what run_ovmf.py refuses (missing or not regular inputs, values out of range, a --keep folder not new or "
     "empty or in use, a command line QEMU does not take, a firmware that shows no sign of life)"],
    {0: "the cold boot and every wake were sound and the run ended as it must", 1: "a fault",
     2: "refused, nothing written", "128+N": "interrupted by signal N (QEMU stopped, the work folder removed)"})


def arguments(argv):
    parser = argparse.ArgumentParser(prog="soak_ovmf", description=__doc__, epilog=REFUSES,
                                     formatter_class=run_ovmf.command_help.HelpFormatter)
    parser.add_argument("--firmware", required=True,
                        help="flash image with the listener, the module and the SMM driver")
    parser.add_argument("--os", dest="os_kind", choices=run_ovmf.OS_KINDS, default="stub",
                        help="the OS side")
    parser.add_argument("--trigger", help="the stub: the S3 trigger application")
    parser.add_argument("--kernel", help="Linux: the kernel image (default: Debian's, fetched into build/)")
    parser.add_argument("--initrd", help="Linux: the initramfs with the guest program")
    parser.add_argument("--wakes", type=run_support.positive_number(run_ovmf.EVIDENCE["WAKES_LIMIT"]), required=True,
                        help="S3 cycles in the one power-on, each judged (1-%d)" % run_ovmf.EVIDENCE["WAKES_LIMIT"])
    parser.add_argument("--wake-by", choices=run_ovmf.WAKE_BY, default="host",
                        help="who wakes the machine: the host, or (Linux) the guest's RTC alarm")
    parser.add_argument("--cpu", default="max", help="QEMU's CPU model (max has RDRAND)")
    parser.add_argument("--smp", type=run_support.positive_number(8), default=1, help="CPUs")
    parser.add_argument("--keep", metavar="DIR", help="keep the texts, logs and trace in DIR, a new or an empty folder")
    tarnvale_version.add_version_option(parser, "soak_ovmf")
    return parser.parse_args(argv)


def main(argv):
    args = arguments(argv)
    config = run_ovmf.RunConfig(firmware=args.firmware, os_kind=args.os_kind, trigger=args.trigger,
                                kernel=args.kernel, initrd=args.initrd, wakes=args.wakes, debug_mode=DEBUG_MODE,
                                cpu=args.cpu, smp=args.smp, wake_by=args.wake_by)
    soak = Soak(run_ovmf.expectations(config))
    e = run_ovmf.run(config, args.keep, on_wake=soak.on_wake)
    return soak.finish(e)


if __name__ == "__main__":
    sys.exit(run_support.command_main("soak_ovmf", lambda: main(sys.argv[1:])))
