# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The Q35 cases' judges on small invented runs: the stack figures against image-report's bounds, and the verdict
line that must name what was expected of the boot. Each bad run must be refused, each sound one accepted."""
import os
import sys
import types
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_q35  # noqa: E402

BOUNDS = {"TarnvaleInit": 872, "NonceRestoreEndOfPeiCallback": 860}
ERROR = 0x80000009


def stack_line(entry, notify):
    return (f"[pei] summary: ..., stack written below each call's entry stack pointer: TarnvaleInit {entry} bytes, "
            f"End-of-PEI notify {notify} bytes\n")


def notify_error_run(verdict):
    """A run of the notify-status case as the stand-in prints it, with `verdict` as the resume's last line."""
    cold = "[pei] Q35 stand-in: cold boot, boot mode 0x00\n" + test_q35.REGISTER + stack_line(872, 0)
    resume = (" wake from S3, boot mode 0x11\n" + test_q35.REGISTER + f"[pei] TarnvaleInit returned 0x{ERROR:08X}\n"
              f"[pei] summary: boot mode 0x11, TarnvaleInit returned 0x{ERROR:08X}, registrations 0, ...\n" + verdict)
    return types.SimpleNamespace(
        suspended=True, woken=True, console=cold + "[pei] Q35 stand-in:" + resume, apm_writes=[],
        apm_writes_before_suspend=0, index_writes=test_q35.LEVEL_TEST * 4, data_writes=b"", exit_status=33,
        verdict="pass")


def failures(check, *arguments):
    case = test_q35.Case("invented")
    check(case, *arguments)
    return case.failures


class JudgeTest(unittest.TestCase):
    def test_stack_figures(self):
        # (what, console, whether the judge must refuse it)
        cases = [
            ("as deep as the bounds", stack_line(872, 0) + stack_line(872, 860), False),
            ("the callback deeper than its bound", stack_line(872, 0) + stack_line(872, 864), True),
            ("the entry shallower: its deepest chain not reached", stack_line(872, 0) + stack_line(868, 860), True),
            ("the resume's figures missing", stack_line(872, 0), True),
            ("the old wording, from the caller's stack pointer",
             "stack used: TarnvaleInit 876 bytes, End-of-PEI notify 880 bytes\n" * 2, True),
        ]
        for what, console, refused in cases:
            with self.subTest(what):
                found = failures(test_q35.check_stack, types.SimpleNamespace(console=console), BOUNDS)
                self.assertEqual(bool(found), refused, found)

    def test_notify_error_verdict(self):
        expected = (test_q35.PASSED_NOTIFY_ERROR + "TarnvaleInit returns that error, nothing is registered, no "
                    "software SMI, so the nonce is not restored\n")
        # (what, the verdict line, whether the judge must refuse the run)
        cases = [
            ("the expected outcome named", expected, False),
            ("a bare PASS beside a nonce left unrestored", "[pei] verdict: PASS\n", True),
            ("the outcome of a restoring resume", test_q35.PASSED_S3 + "one registration, ...\n", True),
        ]
        for what, verdict, refused in cases:
            with self.subTest(what):
                found = failures(test_q35.check_s3_cycle, notify_error_run(verdict), 2, ERROR)
                self.assertEqual(bool(found), refused, found)


if __name__ == "__main__":
    unittest.main()
