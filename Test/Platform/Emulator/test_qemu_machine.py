# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The QEMU machine without QEMU: a stand-in that speaks QMP (fake_qemu.py) shows what Machine does when QEMU refuses
its command line, when a firmware never shows a sign of life, and that QEMU's whole process group goes with the
machine, even when the driver dies without closing it; and the QEMU forms of values and paths, and the reading of
QEMU's own words out of its stderr, on small invented inputs."""
import math
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[2]
sys.path.insert(0, str(ROOT / "Platform/Emulator"))

import qemu_machine  # noqa: E402
import run_support  # noqa: E402

FAKE = HERE / "fake_qemu.py"


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


def wait_until(condition, seconds=10):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.02)
    return condition()


class MachineTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.pids, self.evidence = self.folder / "pids", self.folder / "evidence.txt"
        self.evidence.write_bytes(b"")

    def tearDown(self):
        for pid in self.pid_list():
            if alive(pid):
                os.kill(pid, 9)
        subprocess.run(["rm", "-rf", str(self.folder)], check=True)

    def pid_list(self):
        return [int(p) for p in self.pids.read_text().split()] if self.pids.exists() else []

    def machine(self, behaviour, life_seconds=None, timeout=30):
        command = [sys.executable, str(FAKE), behaviour, str(self.pids), str(self.evidence), "-trace", "apm_io_write"]
        self.stderr = open(self.folder / "stderr.txt", "w")
        self.addCleanup(self.stderr.close)
        return qemu_machine.Machine(command, timeout, stderr=self.stderr, life_signs=[str(self.evidence)],
                                    life_seconds=life_seconds)

    def test_qemu_s_own_reason_when_it_refuses_its_command_line(self):
        with self.machine("refuse") as machine, self.assertRaises(qemu_machine.QemuDidNotStart) as raised:
            machine.start()
        self.assertEqual(str(raised.exception), "QEMU did not start the machine: qemu-system-i386: -cpu bogus: unable "
                                                "to find CPU model 'bogus'; qemu-system-i386: info: and a second line")
        self.assertIsInstance(raised.exception, run_support.RunRefused)

    def test_a_firmware_that_shows_no_sign_of_life_is_stopped_early(self):
        start = time.monotonic()
        with self.machine("silent", life_seconds=1) as machine, self.assertRaises(qemu_machine.NoSignOfLife) as raised:
            machine.start()
            machine.wait_for_suspend()
        self.assertLess(time.monotonic() - start, 10)
        self.assertEqual(str(raised.exception), "no output on any evidence file (evidence.txt) within 1 s of the "
                                                "start: the firmware shows no sign of life")
        self.assertFalse(alive(self.pid_list()[0]))

    def test_a_firmware_that_writes_is_left_to_run(self):
        with self.machine("alive", life_seconds=1) as machine:
            machine.start()
            self.assertFalse(machine.wait_for_suspend())
            self.assertEqual((machine.wait_for_end(), machine.timed_out), (5, False))

    def test_the_whole_process_group_goes_with_the_machine(self):
        with self.machine("family") as machine:
            machine.start()
            self.assertTrue(wait_until(lambda: len(self.pid_list()) == 2))
            self.assertEqual(os.getpgid(self.pid_list()[0]), self.pid_list()[0], "QEMU shares the driver's group")
        # SIGKILL is sent to the group before the machine closes; a loaded host may take a moment to end the child.
        self.assertTrue(wait_until(lambda: not any(alive(pid) for pid in self.pid_list()), seconds=5),
                        [alive(pid) for pid in self.pid_list()])

    def test_qemu_goes_when_the_driver_dies_without_closing_it(self):
        driver = (f"import sys, os; sys.path.insert(0, {str(ROOT / 'Platform/Emulator')!r}); import qemu_machine; "
                  f"m = qemu_machine.Machine([sys.executable, {str(FAKE)!r}, 'silent', {str(self.pids)!r}, "
                  f"{str(self.evidence)!r}], 60); m.start(); os._exit(0)")
        subprocess.run([sys.executable, "-c", driver], check=True, timeout=30)
        self.assertTrue(wait_until(lambda: self.pid_list() and not alive(self.pid_list()[0])), "QEMU outlived it")

    def test_a_deadline_is_finite_positive_and_bounded(self):
        for timeout in (math.nan, math.inf, 0, -1, run_support.MAX_SECONDS + 1):
            with self.subTest(timeout=timeout), self.assertRaises(ValueError):
                qemu_machine.Machine(["true"], timeout)


class QemuForms(unittest.TestCase):
    def test_values_and_paths_cannot_be_read_as_options(self):
        self.assertEqual(qemu_machine.option_value("a,readonly=off"), "a,,readonly=off")
        self.assertEqual(qemu_machine.path_value("x.fd,readonly=off"), os.getcwd() + "/x.fd,,readonly=off")
        self.assertEqual(qemu_machine.path_value("nbd:host:1"), os.getcwd() + "/nbd:host:1")
        self.assertEqual(qemu_machine.fat_drive_file("/tmp/a,b/disk"), "fat:/tmp/a,,b/disk")
        with self.assertRaisesRegex(run_support.RunRefused, "the folder /tmp/a:b/disk holds a ':'"):
            qemu_machine.fat_drive_file("/tmp/a:b/disk")

    def test_qemu_s_own_lines_are_its_stderr_without_the_trace(self):
        patterns = qemu_machine.trace_patterns(["qemu", "-trace", "apm_io_write", "-m", "1", "-trace",
                                                "enable=pflash_*,file=x"])
        self.assertEqual(patterns, ["apm_io_write", "pflash_*"])
        text = ("apm_io_write write addr=0x0 val=0x00\n"
                "4242@1700000000.123456:apm_io_write write addr=0x1 val=0xfb\n"
                "pflash_io_read offset 0x0\n"
                "\n"
                "qemu-system-i386: warning: apm_io_write is the name of an event, not a trace line\n"
                "apm_io_writes are not an event we traced\n")
        self.assertEqual(qemu_machine.qemu_messages(text, patterns),
                         ["qemu-system-i386: warning: apm_io_write is the name of an event, not a trace line",
                          "apm_io_writes are not an event we traced"])
        self.assertEqual(qemu_machine.qemu_messages("apm_io_write x\n", []), ["apm_io_write x"])


if __name__ == "__main__":
    unittest.main()
