# SPDX-License-Identifier: BSD-2-Clause-Patent
"""scripts/ctest_summary.py on invented CTest runs: the counts are ctest's, each failed test is named with the line
of its output that says why, and a run that ctest could not count is never a pass."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
from xml.sax.saxutils import escape

SUMMARY = pathlib.Path(__file__).resolve().parents[2] / "scripts/ctest_summary.py"


def ctest_output(total, failed):
    """What ctest prints at the end: its count, and its list of failed tests as (name, kind)."""
    text = f"    Start 1: a\n1/{total} Test #1: a ....   Passed    0.01 sec\n\n"
    text += f"{100 * (total - len(failed)) // total}% tests passed, {len(failed)} tests failed out of {total}\n\n"
    text += "Total Test time (real) =   1.00 sec\n"
    if failed:
        text += "\nThe following tests FAILED:\n" + "".join(
            f"\t{number:3} - {name} ({kind})\n" for number, (name, kind) in enumerate(failed, 2))
        text += "Errors while running CTest\n"
    return text


def junit(outputs):
    cases = "".join(f'<testcase name="{name}" status="fail"><failure message=""/><system-out>{escape(out)}'
                    "</system-out></testcase>" for name, out in outputs.items())
    return f'<?xml version="1.0" encoding="UTF-8"?><testsuite name="x">{cases}</testsuite>'


PYTHON_FAILURE = """F.
======================================================================
FAIL: test_wakes (__main__.Wakes.test_wakes)
----------------------------------------------------------------------
Traceback (most recent call last):
  File "test_ovmf.py", line 10, in test_wakes
    self.assertEqual(faults, [])
AssertionError: Lists differ: ['wake 2: WAK_STS was still set'] != []
----------------------------------------------------------------------
Ran 2 tests in 9.1s

FAILED (failures=1)
"""
GTEST_FAILURE = """[ RUN      ] Records.FitTheLimit
/src/Test/RecordTest.cpp:41: Failure
Expected equality of these values:
  Size
[  FAILED  ] Records.FitTheLimit (0 ms)
"""
SANITIZER_FAILURE = """[ RUN      ] Copy.Overlaps
=================================================================
==4242==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000011
READ of size 1 at 0x602000000011 thread T0
SUMMARY: AddressSanitizer: heap-buffer-overflow /src/CopyMem.cpp:12 in CopyMem
"""


class Summary(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)

    def summarize(self, output, xml=None, status=0, seconds=7):
        (self.folder / "out.txt").write_text(output)
        junit_path = self.folder / "results.xml"
        if xml is not None:
            junit_path.write_text(xml)
        run = subprocess.run([sys.executable, str(SUMMARY), "image", str(seconds), str(status),
                              str(self.folder / "out.txt"), str(junit_path)],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        return run.stdout.splitlines()

    def test_a_clean_run_is_one_line(self):
        self.assertEqual(self.summarize(ctest_output(96, [])), ["image: 96 passed, 0 failed, 7 s"])

    def test_each_failure_is_named_with_the_line_that_says_why(self):
        # (the test's output, the reason its line must give)
        cases = {
            "python": (PYTHON_FAILURE, "AssertionError: Lists differ: ['wake 2: WAK_STS was still set'] != []"),
            "gtest": (GTEST_FAILURE, "/src/Test/RecordTest.cpp:41: Failure Expected equality of these values:"),
            "sanitizer": (SANITIZER_FAILURE,
                          "SUMMARY: AddressSanitizer: heap-buffer-overflow /src/CopyMem.cpp:12 in CopyMem"),
            "no telling line": ("booting\nstill booting\n\n", "still booting"),
            "silent": ("", "no output"),
        }
        failed = [(name, "Failed") for name in cases]
        lines = self.summarize(ctest_output(10, failed), junit({name: out for name, (out, _) in cases.items()}),
                               status=8)
        self.assertEqual(lines, [f"  FAILED {name} (Failed): {why}" for name, (_, why) in cases.items()]
                         + ["image: 5 passed, 5 failed, 7 s"])

    def test_ctests_own_kind_of_failure_is_kept(self):
        failed = [("ovmf_linux_smp_4", "Timeout"), ("linux_cases", "Not Run"), ("tarnvale_sim_test", "SEGFAULT")]
        lines = self.summarize(ctest_output(3, failed), junit({"ovmf_linux_smp_4": "wake 1 of 2\n"}), status=8)
        self.assertEqual(lines, ["  FAILED ovmf_linux_smp_4 (Timeout): wake 1 of 2",
                                 "  FAILED linux_cases (Not Run): no output",
                                 "  FAILED tarnvale_sim_test (SEGFAULT): no output",
                                 "image: 0 passed, 3 failed, 7 s"])

    def test_a_run_ctest_could_not_count_is_a_failure(self):
        # (what ctest printed, its status, the JUnit file, the lines)
        cases = [
            ("Test project /b\nNo tests were found!!!\n", 0, None,
             ["  FAILED image: ctest gave no count (exit status 0): No tests were found!!!",
              "image: 0 passed, 1 failed, 7 s"]),
            ("", 139, "<not xml", ["  FAILED image: ctest gave no count (exit status 139): no output",
                                   "image: 0 passed, 1 failed, 7 s"]),
            (ctest_output(4, []) + "CMake Error: the test preset's build folder is gone\n", 1, None,
             ["  FAILED image: ctest exited with status 1 with no test failed: CMake Error: the test preset's "
              "build folder is gone", "image: 4 passed, 1 failed, 7 s"]),
        ]
        for output, status, xml, expected in cases:
            with self.subTest(output=output[-40:], status=status):
                self.assertEqual(self.summarize(output, xml, status=status), expected)

    def test_a_long_reason_is_cut(self):
        lines = self.summarize(ctest_output(1, [("a", "Failed")]), junit({"a": "AssertionError: " + "x" * 1000}), 8)
        self.assertEqual(len(lines[0]), len("  FAILED a (Failed): ") + 240)
        self.assertTrue(lines[0].endswith("..."))

    def test_a_bad_command_line_is_refused(self):
        for arguments in ([], ["image", "7", "0", "out.txt"], ["image", "seven", "0", "out.txt", "r.xml"]):
            with self.subTest(arguments=arguments):
                run = subprocess.run([sys.executable, str(SUMMARY), *arguments], capture_output=True, text=True,
                                     timeout=30)
                self.assertEqual((run.returncode, run.stdout), (2, ""))
                self.assertRegex(run.stderr, r"^usage: ctest_summary.py [^\n]*\n$")


if __name__ == "__main__":
    unittest.main()
