# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The emulator drivers as a careless or hostile user meets them: a missing, endless or wrong file, a value no field
holds, a path that smuggles a QEMU option, a kept folder another run holds or has filled, a command line QEMU
refuses, a firmware that never starts, and signals halfway, alone or two close together in either order.
A refusal is one line naming the problem (argparse's usage line aside), exit status 2, no traceback, and nothing
left: no work folder, no QEMU process, a kept folder as it was. An interruption is one line naming a signal sent
(the only one, or one of two), exit status 128 plus its number, and nothing left either.
Usage: test_driver_refusals.py FIRMWARE TRIGGER ROM [CLASS...]"""
import fcntl
import os
import pathlib
import shutil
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
NOT_SECONDS = "is not a number of seconds above 0 and at most 604800 (a week)"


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


def tree(folder):
    return sorted(str(p.relative_to(folder)) for p in pathlib.Path(folder).rglob("*"))


class DriverCase(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        self.scratch = self.folder / "tmp"  # the drivers' TMPDIR: their work folders go here
        self.scratch.mkdir()

    def start(self, script, *arguments):
        return subprocess.Popen([str(script), *map(str, arguments)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, env={**os.environ, "TMPDIR": str(self.scratch)})

    def run_driver(self, script, *arguments, timeout=90):
        driver = self.start(script, *arguments)
        try:
            stdout, stderr = driver.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            driver.terminate()  # a driver that hangs must not outlive its test
            driver.communicate(timeout=30)
            raise
        return driver.returncode, stdout, stderr

    def assert_nothing_left(self):
        self.assertEqual(list(self.scratch.iterdir()), [], "a work folder was left behind")
        self.assertEqual(processes_naming(str(self.folder)), [], "QEMU outlived its driver")


class DriverRefusals(DriverCase):
    def test_each_refusal_is_one_line_naming_the_problem(self):
        missing, folder = "/nonexistent/firmware.fd", self.folder
        fifo, empty, a_file, held, busy, nested = (folder / n for n in ("fifo", "empty.fd", "a-file", "held", "busy",
                                                                         "nested"))
        os.mkfifo(fifo)
        empty.write_bytes(b"")
        a_file.write_text("x")
        for keep in (held, busy, nested):
            keep.mkdir()
        (held / "listener.txt").write_text("a previous run's")
        (nested / "listener.txt").mkdir()
        lock = os.open(busy / ".run.lock", os.O_RDWR | os.O_CREAT)
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)  # another run holds it
        self.addCleanup(os.close, lock)
        ovmf, soak = ["--firmware", FIRMWARE, "--trigger", TRIGGER], ["--firmware", FIRMWARE, "--trigger", TRIGGER,
                                                                       "--wakes", "2"]
        not_regular, not_started = "is not a regular file", "QEMU did not start the machine: "
        cases = [
            (RUN_OVMF, ["--firmware", missing, "--trigger", TRIGGER], f"the firmware image {missing} does not exist"),
            (RUN_OVMF, ["--firmware", FIRMWARE, "--trigger", missing], f"the S3 trigger {missing} does not exist"),
            (RUN_OVMF, ["--firmware", FIRMWARE, "--trigger", "/"], f"the S3 trigger / {not_regular}"),
            (RUN_OVMF, ["--firmware", "/dev/zero", "--trigger", TRIGGER],
             f"the firmware image /dev/zero {not_regular}"),
            (RUN_OVMF, ["--firmware", fifo, "--trigger", TRIGGER], f"the firmware image {fifo} {not_regular}"),
            (RUN_OVMF, [*ovmf, "--debug-mode", "256"],
             "argument --debug-mode: 256 is not a value one CMOS byte holds (0 to 255)"),
            (RUN_OVMF, [*ovmf, "--debug-mode", "-1"],
             "argument --debug-mode: -1 is not a value one CMOS byte holds (0 to 255)"),
            (RUN_OVMF, [*ovmf, "--debug-mode", "two"], "argument --debug-mode: 'two' is not a number"),
            (RUN_OVMF, [*ovmf, "--wakes", "0"], "argument --wakes: 0 is not from 1 to 50000"),
            (RUN_OVMF, [*ovmf, "--wakes", "50001"], "argument --wakes: 50001 is not from 1 to 50000"),
            *[(RUN_OVMF, [*ovmf, "--timeout", value], f"argument --timeout: {value} {NOT_SECONDS}")
              for value in ("nan", "inf", "1e300", "0", "-5")],
            (RUN_OVMF, [*ovmf, "--keep", a_file], f"the keep folder {a_file} is not a folder"),
            (RUN_OVMF, [*ovmf, "--keep", a_file / "sub"], f"cannot make the keep folder {a_file}/sub: Not a directory"),
            (RUN_OVMF, [*ovmf, "--keep", held], f"the keep folder {held} already holds listener.txt: a previous run's"),
            (RUN_OVMF, [*ovmf, "--keep", nested], f"the keep folder {nested} already holds listener.txt"),
            (RUN_OVMF, [*ovmf, "--keep", busy], f"the keep folder {busy} is in use by another run"),
            (RUN_OVMF, [*ovmf, "--cpu", "bogus"], not_started + "qemu-system-i386: unable to find CPU model 'bogus'"),
            (RUN_OVMF, [*ovmf, "--cpu", "bogus", "--keep", folder / "new"],
             not_started + "qemu-system-i386: unable to find CPU model 'bogus'"),
            (RUN_OVMF, ["--firmware", empty, "--trigger", TRIGGER],
             not_started + "qemu-system-i386: system firmware block device pflash0 has invalid size 0"),
            (SOAK_OVMF, ["--firmware", missing, "--trigger", TRIGGER, "--wakes", "2"],
             f"the firmware image {missing} does not exist"),
            (SOAK_OVMF, [*soak, "--keep", held], f"the keep folder {held} already holds listener.txt"),
            (RUN_Q35, ["--rom", missing], f"the ROM {missing} does not exist"),
            (RUN_Q35, ["--rom", ROM, "--debug-mode", "0x100"],
             "argument --debug-mode: 0x100 is not a value one CMOS byte holds (0 to 255)"),
            (RUN_Q35, ["--rom", ROM, "--boot-mode", "0x100000000"],
             "argument --boot-mode: 0x100000000 does not fit 32 bits"),
            (RUN_Q35, ["--rom", ROM, "--notify-status", "-3"], "argument --notify-status: -3 does not fit 32 bits"),
            (RUN_Q35, ["--rom", ROM, "--timeout", "inf"], f"argument --timeout: inf {NOT_SECONDS}"),
            (RUN_Q35, ["--rom", empty], not_started + f"qemu: could not load PC BIOS '{empty}'"),
        ]
        before = tree(folder)
        for script, arguments, expected in cases:
            with self.subTest(script=script.name, arguments=arguments):
                status, stdout, stderr = self.run_driver(script, *arguments, timeout=30)
                self.assertEqual(status, 2, stderr)
                self.assertNotIn("Traceback", stderr)
                self.assertEqual(stdout, "")
                if stderr.startswith("usage:"):
                    self.assertIn(expected, stderr.rstrip("\n").splitlines()[-1])
                else:
                    self.assertTrue(stderr.startswith(f"{script.stem}: {expected}"), stderr)
                    self.assertEqual(stderr.count("\n"), 1, stderr)
                self.assert_nothing_left()
                self.assertEqual(tree(folder), before, "a refusal wrote or removed something")


class DriverRuns(DriverCase):
    def test_paths_with_commas_reach_qemu_as_paths(self):
        # Unescaped, ',readonly=off' would open the flash writable and ',mux=on' change the console device; QEMU
        # would refuse the rest of the path as options.
        firmware, rom = self.folder / "firmware.fd,readonly=off", self.folder / "rom.bin,readonly=off"
        shutil.copyfile(FIRMWARE, firmware)
        shutil.copyfile(ROM, rom)
        for script, arguments, evidence in (
                (RUN_Q35, ["--rom", rom], "console.txt"),
                (RUN_OVMF, ["--firmware", firmware, "--trigger", TRIGGER], "listener.txt")):
            keep = self.folder / f"kept,mux=on,{script.stem}"
            with self.subTest(script.name):
                status, stdout, stderr = self.run_driver(script, *arguments, "--keep", keep)
                self.assertEqual((status, stderr), (0, ""), stdout[-2000:])
                self.assertGreater((keep / evidence).stat().st_size, 0)

    def test_a_second_run_into_a_kept_folder_is_refused(self):
        keep = self.folder / "kept"
        self.assertEqual(self.run_driver(RUN_Q35, "--rom", ROM, "--keep", keep)[0], 0)
        first = {p.name: p.read_bytes() for p in keep.iterdir()}
        status, stdout, stderr = self.run_driver(RUN_Q35, "--rom", ROM, "--keep", keep)
        self.assertEqual((status, stdout), (2, ""))
        self.assertRegex(stderr, r"^run_q35: the keep folder .*kept already holds console.txt, data.log, index.log, "
                                 r"\.\.\.: a previous run's evidence; give a new or an empty folder\n$")
        self.assertEqual({p.name: p.read_bytes() for p in keep.iterdir()}, first)

    def test_a_firmware_that_never_starts_is_not_waited_on(self):
        # Flash full of HLT: the CPU stops at the reset vector and QEMU idles, so the deadlines are waited out side
        # by side without taking CPU time from the other cases.
        halt = b"\xf4"
        rom, flash = self.folder / "halt.bin", self.folder / "halt.fd"
        rom.write_bytes(halt * os.path.getsize(ROM))
        flash.write_bytes(halt * os.path.getsize(FIRMWARE))
        runs = [(RUN_Q35, ["--rom", rom], 10, "console.txt, index.log, data.log"),
                (RUN_OVMF, ["--firmware", flash, "--trigger", TRIGGER, "--wakes", "50000"], 30,
                 "listener.txt, os.txt, smm.txt, index.log, data.log")]
        start = time.monotonic()
        drivers = [self.start(script, *arguments) for script, arguments, _, _ in runs]
        for driver, (script, _, seconds, files) in zip(drivers, runs):
            with self.subTest(script.name):
                try:
                    stdout, stderr = driver.communicate(timeout=seconds + 30)
                except subprocess.TimeoutExpired:
                    driver.terminate()
                    driver.communicate(timeout=30)
                    raise
                self.assertLess(time.monotonic() - start, seconds + 20)
                self.assertEqual((driver.returncode, stdout), (1, ""))
                self.assertEqual(stderr, f"{script.stem}: no output on any evidence file ({files}) within {seconds} s "
                                         "of the start: the firmware shows no sign of life\n")
        self.assert_nothing_left()


class DriverInterrupts(DriverCase):
    def interrupt(self, script, arguments, signals, gap, keep=None):
        driver = self.start(script, *arguments, *(["--keep", keep] if keep else []))
        work = keep or self.scratch
        deadline = time.monotonic() + 30
        while not (os.path.isdir(work) and os.listdir(work)) and time.monotonic() < deadline:
            time.sleep(0.05)  # the run has made its work folder: the machine is starting
        time.sleep(1.5)
        for number, sig in enumerate(signals):
            if number:
                time.sleep(gap)
            driver.send_signal(sig)
        stdout, stderr = driver.communicate(timeout=30)
        return driver.returncode, stderr

    def assert_one_interruption(self, script, status, stderr, signals):
        """One line naming one of the signals sent, the exit status matching it: two close together are named
        after the first unless both were pending at once, when the kernel keeps no order (the order given is
        judged on the host, in Test/Tools/test_interrupts.py)."""
        named = next((each for each in signals if status == 128 + each), None)
        self.assertIsNotNone(named, f"exit status {status} is none of {[each.name for each in signals]}")
        self.assertEqual(stderr, f"{script.stem}: interrupted by {named.name}\n")
        if len(signals) == 1:
            self.assertEqual(named, signals[0])

    def test_an_interrupt_ends_the_run_in_one_line_naming_a_signal_sent(self):
        TERM, INT = signal.SIGTERM, signal.SIGINT
        # One signal interrupts a real boot. For the pairs, what is judged is the driver's own end, whatever the
        # guest does: a machine halted at its reset vector (flash full of HLT, QEMU idle) until its deadline
        # without a sign of life, 10 s or 30 s, which the signals come well before.
        halted_rom, halted_flash = self.folder / "halt.bin", self.folder / "halt.fd"
        halted_rom.write_bytes(b"\xf4" * os.path.getsize(ROM))
        halted_flash.write_bytes(b"\xf4" * os.path.getsize(FIRMWARE))
        ovmf = (RUN_OVMF, ["--firmware", FIRMWARE, "--trigger", TRIGGER, "--wakes", "3"])
        halted = (RUN_OVMF, ["--firmware", halted_flash, "--trigger", TRIGGER, "--wakes", "3"])
        soak = (SOAK_OVMF, ["--firmware", halted_flash, "--trigger", TRIGGER, "--wakes", "3"])
        cases = [(*ovmf, [TERM], 0), (*ovmf, [INT], 0), (*halted, [TERM, INT], 0.001),
                 (*halted, [INT, TERM], 0.001), (*halted, [TERM, INT], 0.01), (*soak, [TERM, INT], 0.001),
                 (*soak, [INT, TERM], 0.01), (RUN_Q35, ["--rom", halted_rom], [TERM, INT], 0.001)]
        for script, arguments, signals, gap in cases:
            with self.subTest(script=script.name, signals=[s.name for s in signals], gap=gap):
                status, stderr = self.interrupt(script, arguments, signals, gap)
                self.assert_one_interruption(script, status, stderr, signals)
                self.assert_nothing_left()

    def test_an_interrupted_run_keeps_its_evidence_and_frees_its_folder(self):
        keep = self.folder / "kept"
        status, stderr = self.interrupt(RUN_OVMF, ["--firmware", FIRMWARE, "--trigger", TRIGGER, "--wakes", "3"],
                                        [signal.SIGINT, signal.SIGTERM], 0.001, keep)
        self.assert_one_interruption(RUN_OVMF, status, stderr, [signal.SIGINT, signal.SIGTERM])
        self.assertIn("listener.txt", os.listdir(keep))
        self.assertNotIn(".run.lock", os.listdir(keep))
        self.assert_nothing_left()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])
