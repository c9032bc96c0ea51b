#!/usr/bin/env python3
"""Sleep cycling: one power-on of a firmware image through N S3 wakes, each judged from outside the guest as the
firmware cases judge it (exactly one 0xFB after the wake's suspend and before its wake marker; the nonce page
holding the cold boot's nonce again, with a restore count equal to the wake's number, when the waking code first
looks; the SMM driver's restore report; the module's two messages of that wake). Prints one line per wake, then
a summary: wakes, faults, seconds per wake (minimum, median, maximum). Exit status 0 when no wake had a fault.

As a command: soak_ovmf.py --firmware FD --trigger EFI --wakes N [--cpu MODEL] [--keep DIR]"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_ovmf  # noqa: E402
from run_ovmf import run_support  # noqa: E402

DEBUG_MODE = 2  # both of the module's messages shown
PROGRESS_EVERY = 50


def wake_line(wake, fingerprint):
    faults = run_ovmf.restore_faults(wake, fingerprint)
    if wake.messages != [run_ovmf.REGISTER, run_ovmf.GENERATE]:
        faults.append(f"the listener's messages were {wake.messages}")
    page = f"restore count {wake.page[0]}, fingerprint 0x{wake.page[1]:08X}" if isinstance(wake.page, tuple) else \
        f"page: {wake.page}"
    verdict = "ok" if not faults else "FAULT: " + "; ".join(faults)
    return f"wake {wake.number}: {verdict} (0xFB x{wake.fb}, {page}, {len(wake.messages)} messages, " \
           f"{wake.seconds:.2f} s)", bool(faults)


REFUSES = run_ovmf.command_help.refuses(
    ["a firmware image, S3 trigger or variable store that is missing, unreadable or not a regular file",
     "--wakes out of 1-50000", "a --keep folder that is not a folder, cannot be made or written, holds anything "
     "already, or is in use by another run", "a command line QEMU does not take (its own words are shown)",
     "a firmware that writes nothing to any evidence file within %d s of the start" % run_ovmf.FIRST_SIGN_SECONDS],
    {0: "no wake had a fault", 1: "a fault, or the run did not get through", 2: "refused, nothing written",
     "128+N": "interrupted by signal N (QEMU stopped, the work folder removed)"})


def arguments(argv):
    parser = argparse.ArgumentParser(prog="soak_ovmf", description=__doc__, epilog=REFUSES,
                                     formatter_class=run_ovmf.command_help.HelpFormatter)
    parser.add_argument("--firmware", required=True, help="flash image with the listener, the module and the SMM driver")
    parser.add_argument("--trigger", required=True, help="the S3 trigger application")
    parser.add_argument("--wakes", type=run_support.positive_number(run_ovmf.EVIDENCE["WAKES_LIMIT"]), required=True,
                        help="S3 wakes in the one power-on, each judged (1-%d)" % run_ovmf.EVIDENCE["WAKES_LIMIT"])
    parser.add_argument("--cpu", default="max", help="QEMU's CPU model (max has RDRAND)")
    parser.add_argument("--keep", metavar="DIR", help="keep the texts, logs and trace in DIR, a new or an empty folder")
    run_ovmf.tarnvale_version.add_version_option(parser, "soak_ovmf")
    return parser.parse_args(argv)


def main(argv):
    args = arguments(argv)

    def progress(number, seconds):
        if number % PROGRESS_EVERY == 0:
            print(f"soak: suspend {number} of {args.wakes} after {seconds:.0f} s", file=sys.stderr, flush=True)

    e = run_ovmf.run(args.firmware, args.trigger, DEBUG_MODE, args.wakes, keep_dir=args.keep, cpu=args.cpu,
                     on_suspend=progress)
    ready, cold = e.smm_ready(), e.cold_page()
    fingerprint = ready[1] if ready else None
    print(f"cold boot: SMM driver {'ready, nonce from ' + ready[0] if ready else 'not ready'}; the trigger found "
          f"{'restore count %d, fingerprint 0x%08X' % cold if cold else 'no nonce page'}")
    faults = 0 if ready and cold == (0, fingerprint) else 1
    wakes = run_ovmf.wakes(e)
    for wake in wakes:
        line, faulty = wake_line(wake, fingerprint)
        faults += faulty
        print(line)
    missing = args.wakes - len(wakes)
    if missing or not e.os_resumed:
        faults += max(missing, 1)
    spread = run_ovmf.seconds_summary([wake.seconds for wake in wakes])
    print(f"soak: {len(wakes)} of {args.wakes} wakes, {faults} fault(s); seconds per wake (min / median / max) "
          f"{spread}; {e.verdict} after {e.seconds:.0f} s")
    return 0 if faults == 0 else 1


if __name__ == "__main__":
    sys.exit(run_support.command_main("soak_ovmf", lambda: main(sys.argv[1:])))
