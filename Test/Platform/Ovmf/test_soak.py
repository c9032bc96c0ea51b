# SPDX-License-Identifier: BSD-2-Clause-Patent
"""A short soak through the real firmware, as scripts/soak.sh runs it: with every part in, each wake's line says
ok as it ends and the soak exits 0; without the SMM driver, every wake's line is a FAULT and the soak exits 1.
Usage: test_soak.py sound|broken FIRMWARE TRIGGER"""
import os
import re
import subprocess
import sys

SOAK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Platform", "Ovmf", "soak_ovmf.py")
WAKES = 2


def main(kind, firmware, trigger):
    result = subprocess.run([sys.executable, SOAK, "--firmware", firmware, "--trigger", trigger, "--wakes",
                             str(WAKES)], capture_output=True, text=True, timeout=140)
    print(result.stdout, result.stderr, sep="")
    verdicts = re.findall(r"^wake (\d+): (ok|FAULT)", result.stdout, re.M)
    wanted = "ok" if kind == "sound" else "FAULT"
    failures = []
    if verdicts != [(str(n), wanted) for n in range(1, WAKES + 1)]:
        failures.append(f"wake verdicts {verdicts}, expected {wanted} for wakes 1 to {WAKES}")
    if result.returncode != (0 if kind == "sound" else 1):
        failures.append(f"exit status {result.returncode}")
    if not re.search(rf"^soak: {WAKES} of {WAKES} wakes, {'0' if kind == 'sound' else '[1-9][0-9]*'} fault", result.stdout,
                     re.M):
        failures.append("no summary line with the right count of faults")
    for failure in failures:
        print(f"FAIL soak {kind}: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
