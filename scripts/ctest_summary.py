#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""One preset's CTest run in the lines a person reads: one line per failed test with the line of its output that
says why, then 'PRESET: N passed, N failed, S s'.

usage: ctest_summary.py PRESET SECONDS STATUS CTEST_OUTPUT JUNIT

STATUS is ctest's exit status, CTEST_OUTPUT what it printed, JUNIT the file its --output-junit wrote (either file
may be missing or cut short, as after a crash of ctest itself). The counts are ctest's own ('N tests failed out
of M'); a test that did not run counts as failed, as ctest counts it. A run with no such count line, or one that
failed with no test failed, is one failure, named after ctest's last line. Exit status 0 whatever the tests did
(the caller sums the counts), 2 for a bad command line."""
import re
import sys
import xml.etree.ElementTree as ElementTree

_COUNT = re.compile(r"(\d+)% tests passed, (\d+) tests failed out of (\d+)")
_FAILED_LIST = re.compile(r"^\s*\d+ - (.+) \(([^()]+)\)$")
# The lines that say why a test failed, the most telling first.
_WHY = [
    re.compile(r"^SUMMARY: \w+Sanitizer: "),
    re.compile(r"\bruntime error: "),
    re.compile(r"^==\d+==\s*ERROR: "),
    re.compile(r"^[\w.]*(Error|Exception|Expired|Interrupt)(: .*)?$"),
    re.compile(r": Failure$"),
    re.compile(r"\b(error|ERROR|FAILED|FAIL)\b"),
]
LONGEST = 240


def why(output):
    """The line of a failed test's output that says why: the first line of the most telling kind found (a gtest
    failure with the line after it), else the last line that is not blank; '' for no output."""
    lines = [line.rstrip() for line in output.splitlines()]
    for pattern in _WHY:
        for at, line in enumerate(lines):
            if pattern.search(line):
                if line.endswith(": Failure"):
                    line = " ".join([line, *[each.strip() for each in lines[at + 1:at + 2] if each.strip()]])
                return _short(line.strip())
    return _short(next((line.strip() for line in reversed(lines) if line.strip()), ""))


def _short(line):
    return line if len(line) <= LONGEST else line[:LONGEST - 3] + "..."


def read_outputs(junit_path):
    """{test name: its output} from CTest's JUnit file; {} if it is missing or cannot be read."""
    try:
        root = ElementTree.parse(junit_path).getroot()
    except (OSError, ElementTree.ParseError):
        return {}
    return {case.get("name"): case.findtext("system-out") or "" for case in root.iter("testcase")}


def summarize(preset, seconds, status, ctest_output, outputs):
    """The lines to print, the last one the preset's count, and the counts (passed, failed)."""
    count = _COUNT.search(ctest_output)
    lines = []
    last = next((line.strip() for line in reversed(ctest_output.splitlines()) if line.strip()), "no output")
    if count is None:
        lines.append(f"  FAILED {preset}: ctest gave no count (exit status {status}): {_short(last)}")
        passed, failed = 0, 1
    else:
        failed, total = int(count[2]), int(count[3])
        passed = total - failed
        listed = ctest_output[count.end():].split("The following tests FAILED:", 1)
        for line in (listed[1].splitlines() if len(listed) == 2 else []):
            if m := _FAILED_LIST.match(line):
                name, kind = m[1], m[2]
                reason = why(outputs.get(name, ""))
                lines.append(f"  FAILED {name} ({kind}): {reason or 'no output'}")
        if status != 0 and failed == 0:
            lines.append(f"  FAILED {preset}: ctest exited with status {status} with no test failed: {_short(last)}")
            failed = 1
    lines.append(f"{preset}: {passed} passed, {failed} failed, {seconds} s")
    return lines, passed, failed


def main(argv):
    if len(argv) != 6 or not argv[2].isdigit() or not argv[3].isdigit():
        print("usage: ctest_summary.py PRESET SECONDS STATUS CTEST_OUTPUT JUNIT", file=sys.stderr)
        return 2
    preset, seconds, status, output_path, junit_path = argv[1], int(argv[2]), int(argv[3]), argv[4], argv[5]
    try:
        with open(output_path, encoding="utf-8", errors="replace") as output:
            ctest_output = output.read()
    except OSError:
        ctest_output = ""
    lines, _, _ = summarize(preset, seconds, status, ctest_output, read_outputs(junit_path))
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
