"""The emulator drivers as a careless user meets them: a missing or wrong file, a value no field holds, an
interrupt halfway. Each ends in one line naming the problem (argparse's usage line aside), exit status 2 (130 for
an interrupt), no traceback, and no work folder left behind.
Usage: test_driver_refusals.py FIRMWARE TRIGGER ROM"""
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[3]
RUN_OVMF = ROOT / "Platform/Ovmf/run_ovmf.py"
SOAK_OVMF = ROOT / "Platform/Ovmf/soak_ovmf.py"
RUN_Q35 = ROOT / "Platform/Q35/run_q35.py"
FIRMWARE, TRIGGER, ROM = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)


def processes_naming(text):
    """The processes whose command line holds text (the work folder is on QEMU's)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                if text.encode() in cmdline.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


class DriverRefusals(unittest.TestCase):
    def run_driver(self, script, *arguments):
        with tempfile.TemporaryDirectory() as scratch:
            result = subprocess.run([sys.executable, str(script), *map(str, arguments)], capture_output=True,
                                    text=True, timeout=60, env={**os.environ, "TMPDIR": scratch})
            left = os.listdir(scratch)
        return result, left

    def test_each_refusal_is_one_line_naming_the_problem(self):
        missing = "/nonexistent/firmware.fd"
        cases = [
            (RUN_OVMF, ["--firmware", missing, "--trigger", TRIGGER], f"run_ovmf: the firmware image {missing} does not exist"),
            (RUN_OVMF, ["--firmware", FIRMWARE, "--trigger", missing], f"run_ovmf: the S3 trigger {missing} does not exist"),
            (RUN_OVMF, ["--firmware", FIRMWARE, "--trigger", "/"], "run_ovmf: the S3 trigger / is not a file"),
            (RUN_OVMF, ["--firmware", FIRMWARE, "--trigger", TRIGGER, "--debug-mode", "256"],
             "argument --debug-mode: 256 is not a value one CMOS byte holds (0 to 255)"),
            (RUN_OVMF, ["--firmware", FIRMWARE, "--trigger", TRIGGER, "--debug-mode", "-1"],
             "argument --debug-mode: -1 is not a value one CMOS byte holds (0 to 255)"),
            (RUN_OVMF, ["--firmware", FIRMWARE, "--trigger", TRIGGER, "--debug-mode", "two"],
             "argument --debug-mode: 'two' is not a number"),
            (RUN_OVMF, ["--firmware", FIRMWARE, "--trigger", TRIGGER, "--wakes", "0"],
             "argument --wakes: 0 is not from 1 to 50000"),
            (RUN_OVMF, ["--firmware", FIRMWARE, "--trigger", TRIGGER, "--wakes", "50001"],
             "argument --wakes: 50001 is not from 1 to 50000"),
            (SOAK_OVMF, ["--firmware", missing, "--trigger", TRIGGER, "--wakes", "2"],
             f"soak_ovmf: the firmware image {missing} does not exist"),
            (RUN_Q35, ["--rom", missing], f"run_q35: the ROM {missing} does not exist"),
            (RUN_Q35, ["--rom", ROM, "--debug-mode", "0x100"],
             "argument --debug-mode: 0x100 is not a value one CMOS byte holds (0 to 255)"),
            (RUN_Q35, ["--rom", ROM, "--boot-mode", "0x100000000"], "argument --boot-mode: 0x100000000 does not fit 32 bits"),
            (RUN_Q35, ["--rom", ROM, "--notify-status", "-3"], "argument --notify-status: -3 does not fit 32 bits"),
        ]
        for script, arguments, expected in cases:
            with self.subTest(script=script.name, arguments=arguments):
                result, left = self.run_driver(script, *arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertTrue(result.stderr.rstrip("\n").splitlines()[-1].endswith(expected), result.stderr)
                self.assertEqual(left, [], "a work folder was left behind")

    def test_an_interrupt_ends_the_run_in_one_line_and_cleans_up(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name), tempfile.TemporaryDirectory() as scratch:
                driver = subprocess.Popen([sys.executable, str(RUN_OVMF), "--firmware", FIRMWARE, "--trigger", TRIGGER],
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                          env={**os.environ, "TMPDIR": scratch})
                deadline = time.monotonic() + 30
                while not os.listdir(scratch) and time.monotonic() < deadline:
                    time.sleep(0.1)  # the run has made its work folder: the machine is starting
                time.sleep(1)
                driver.send_signal(sig)
                stdout, stderr = driver.communicate(timeout=30)
                self.assertEqual(driver.returncode, 130, stderr)
                self.assertEqual(stderr, "run_ovmf: interrupted\n")
                self.assertEqual(os.listdir(scratch), [], "the work folder is still there")
                self.assertEqual(processes_naming(scratch), [], "QEMU outlived its driver")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
