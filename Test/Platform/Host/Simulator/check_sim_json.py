# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Checks tarnvale-sim --json with Python's own JSON parser: one document, the default S3 story."""
import json
import subprocess
import sys

sim = sys.argv[1]
doc = json.loads(subprocess.run([sim, "--json"], check=True, capture_output=True, text=True).stdout)
events = doc["events"]
ports = [e for e in events if e["kind"] in ("portRead", "portWrite")]
smis = [e for e in events if e["kind"] == "softwareSmi"]
codes = [e["statusCode"] for e in events if "statusCode" in e]
failures = []
if len(ports) != 17:
    failures.append(f"{len(ports)} port accesses, expected 17")
if [s["value"] for s in smis] != [0xFB]:
    failures.append(f"software SMIs {smis}")
if [c["text"] for c in codes] != [
    "TarnvaleInit: Register EndOfPei Notify for Nonce restoration\n",
    "[TN] (PEI) Generating SW SMI for Nonce restoration\n",
]:
    failures.append(f"texts {[c['text'] for c in codes]}")
if any(c["checks"] for c in codes) or any(c["recordSize"] != 152 for c in codes):
    failures.append(f"record checks {codes}")
summary = doc["summary"]
if (summary["registrations"], summary["entryStatus"], summary["portAccesses"]) != (1, "EFI_SUCCESS", 17):
    failures.append(f"summary {summary}")
for failure in failures:
    print("FAIL:", failure)
print("json document: " + ("ok" if not failures else f"{len(failures)} problems"))
sys.exit(1 if failures else 0)
