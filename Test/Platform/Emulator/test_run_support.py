# SPDX-License-Identifier: BSD-2-Clause-Patent
"""What the drivers share, on small folders: a number of seconds is finite, above 0 and bounded; a temporary work
folder goes however the run ends; a kept one is new or empty, held by one run at a time, left with the evidence,
and emptied again (removed if it was made) when the run is refused."""
import argparse
import fcntl
import os
import pathlib
import shutil
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[2] / "Platform/Emulator"))

import run_support  # noqa: E402


class Seconds(unittest.TestCase):
    def test_finite_above_zero_and_at_most_a_week(self):
        for text, value in (("0.5", 0.5), ("60", 60.0), ("604800", 604800.0)):
            self.assertEqual(run_support.seconds_number(text), value)
        for text in ("nan", "inf", "-inf", "0", "-1", "1e300", "604800.5", "sixty"):
            with self.subTest(text), self.assertRaises(argparse.ArgumentTypeError):
                run_support.seconds_number(text)


class WorkFolder(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        self.temporary = self.folder / "tmp"
        self.temporary.mkdir()
        tempfile.tempdir = str(self.temporary)
        self.addCleanup(setattr, tempfile, "tempdir", None)

    def claim(self, keep):
        return run_support.work_folder(None if keep is None else str(keep), "run-")

    def test_a_temporary_folder_goes_however_the_run_ends(self):
        for ending in (None, run_support.RunRefused("refused"), KeyboardInterrupt()):
            with self.subTest(ending=type(ending).__name__):
                try:
                    with self.claim(None) as work:
                        pathlib.Path(work, "evidence.txt").write_text("x")
                        if ending is not None:
                            raise ending
                except (run_support.RunRefused, KeyboardInterrupt):
                    pass
                self.assertEqual(list(self.temporary.iterdir()), [])

    def test_a_kept_folder_keeps_the_evidence_and_no_lock(self):
        for keep in (self.folder / "new", self.folder / "empty"):
            with self.subTest(keep.name):
                if keep.name == "empty":
                    keep.mkdir()
                with self.claim(keep) as work:
                    self.assertEqual(work, str(keep))
                    (keep / "evidence.txt").write_text("x")
                self.assertEqual([p.name for p in keep.iterdir()], ["evidence.txt"])

    def test_a_refused_run_leaves_a_kept_folder_as_it_found_it(self):
        for keep, existed in ((self.folder / "new", False), (self.folder / "empty", True)):
            with self.subTest(keep.name):
                if existed:
                    keep.mkdir()
                with self.assertRaises(run_support.RunRefused):
                    with self.claim(keep):
                        (keep / "vars.fd").write_text("x")
                        (keep / "disk").mkdir()
                        raise run_support.RunRefused("QEMU did not start")
                self.assertEqual(keep.exists() and list(keep.iterdir()), [] if existed else False)

    def test_kept_folders_it_refuses(self):
        a_file, busy, held, nested = (self.folder / name for name in ("a-file", "busy", "held", "nested"))
        a_file.write_text("x")
        busy.mkdir()
        lock = os.open(busy / run_support.LOCK_FILE, os.O_RDWR | os.O_CREAT)
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)  # another run holds it
        self.addCleanup(os.close, lock)
        held.mkdir()
        (held / "listener.txt").write_text("a previous run's")
        nested.mkdir()
        (nested / "listener.txt").mkdir()  # a folder where a file goes
        unwritable = pathlib.Path("/proc") if os.geteuid() == 0 else self.folder / "read-only"
        if os.geteuid() != 0:
            unwritable.mkdir(mode=0o555)
        cases = [(a_file, f"the keep folder {a_file} is not a folder"),
                 (a_file / "sub", f"cannot make the keep folder {a_file}/sub: Not a directory"),
                 (self.folder / "none/sub", "cannot make the keep folder .*none/sub: No such file or directory"),
                 (busy, f"the keep folder {busy} is in use by another run"),
                 (held, f"the keep folder {held} already holds listener.txt: a previous run's evidence; give a new"),
                 (nested, f"the keep folder {nested} already holds listener.txt"),
                 (unwritable, f"cannot write in the keep folder {unwritable}: ")]
        before = sorted(str(p) for p in self.folder.rglob("*"))
        for keep, message in cases:
            with self.subTest(str(keep)), self.assertRaisesRegex(run_support.RunRefused, f"^{message}"):
                with self.claim(keep):
                    self.fail("a refused folder was given to the run")
        self.assertEqual(sorted(str(p) for p in self.folder.rglob("*")), before)
        self.assertEqual((held / "listener.txt").read_text(), "a previous run's")


if __name__ == "__main__":
    unittest.main()
