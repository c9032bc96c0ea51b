# SPDX-License-Identifier: BSD-2-Clause-Patent
"""scripts/figures.py: the docs' timed figures agree with their record, every record says when, where and under what
load it was taken, and a run that did not pass is never recorded as a figure."""
import importlib.util
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

FIGURES = pathlib.Path(__file__).resolve().parents[2] / "scripts/figures.py"
_spec = importlib.util.spec_from_file_location("figures", FIGURES)
figures = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(figures)

RECORD = {"what": "the test command, from a fresh clone", "figure": "9 passed, 0 failed; 5 min 1 s (1 run)",
          "command": "taskset -c 0,1 bash scripts/test.sh", "date": "2027-01-05", "machine": "15 cores (a CPU)",
          "cores": "2 cores (0,1)", "load": "load 2.0 mean, 2.5 at most"}
SOAK = "soak: 3 of 3 wakes, 0 fault(s); seconds per wake (min / median / max) 2.20 / 2.42 / 2.43; exit status 0 after 22 s"


class Check(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)

    def check(self, records, page_text):
        record, page = self.folder / "figures.json", self.folder / "page.md"
        record.write_text(json.dumps(records))
        page.write_text(page_text)
        return subprocess.run([sys.executable, str(FIGURES), "check", "--record", str(record), "--page", str(page)],
                              capture_output=True, text=True, timeout=30)

    def test_the_projects_pages_agree_with_the_record(self):
        run = subprocess.run([sys.executable, str(FIGURES), "check"], capture_output=True, text=True, timeout=30)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))

    def test_a_page_that_drifted_or_a_record_that_says_too_little_is_refused(self):
        block = figures.render({"test": RECORD})
        cases = {
            "as generated": ({"test": RECORD}, f"# Page\n\n{block}\nmore\n", None),
            "a figure edited by hand": ({"test": RECORD}, block.replace("5 min 1 s", "4 min 0 s"), "differ from"),
            "no block": ({"test": RECORD}, "| what | figure |\n", "has no generated figures block"),
            "no load": ({"test": {**RECORD, "load": ""}}, figures.render({"test": {**RECORD, "load": ""}}),
                        "the record 'test' has no load"),
            "no date": ({"test": {k: v for k, v in RECORD.items() if k != "date"}}, block, "has no date"),
            "not a record": ([1, 2], block, "is not a record of figures"),
        }
        for what, (records, text, refusal) in cases.items():
            with self.subTest(what):
                run = self.check(records, text)
                if refusal is None:
                    self.assertEqual((run.returncode, run.stderr), (0, ""))
                else:
                    self.assertEqual(run.returncode, 1)
                    self.assertRegex(run.stderr, rf"^figures.py: [^\n]*{refusal}[^\n]*\n$")

    def test_the_table_says_when_where_and_under_what_load(self):
        self.assertIn("| the test command, from a fresh clone | 9 passed, 0 failed; 5 min 1 s (1 run) | 2027-01-05, "
                      "on 2 cores (0,1) of 15 cores (a CPU); load 2.0 mean, 2.5 at most | "
                      "`taskset -c 0,1 bash scripts/test.sh` |", figures.render({"test": RECORD}))


class Judging(unittest.TestCase):
    def test_only_passing_runs_that_agree_become_a_figure(self):
        passing = "host-64: 9 passed, 0 failed, 20 s\ntotal: 9 passed, 0 failed\n"
        self.assertEqual(figures.test_figure([(passing, 301.4), (passing, 59)]),
                         "9 passed, 0 failed; 5 min 1 s, 59 s (2 runs)")
        for runs, why in (([("total: 8 passed, 1 failed\n", 300)], "did not pass"),
                          ([("the build failed\n", 30)], "no total line"),
                          ([(passing, 300), ("total: 8 passed, 0 failed\n", 300)], "counted differently"),
                          ([(passing + passing, 300)], "did not pass")):
            with self.subTest(runs=runs), self.assertRaisesRegex(figures.Refused, why):
                figures.test_figure(runs)

    def test_only_a_soak_with_every_wake_sound_becomes_a_figure(self):
        self.assertEqual(figures.soak_figure("wake 3: ok (...)\n" + SOAK + "\n"),
                         ("3 wakes, 0 faults", "2.20 / 2.42 / 2.43 s per wake (min / median / max)", 22))
        for output, why in ((SOAK.replace("3 of 3", "2 of 3"), "fell short"),
                            (SOAK.replace("0 fault(s)", "1 fault(s)"), "fell short"), ("wake 1: ok\n", "no summary")):
            with self.subTest(output=output), self.assertRaisesRegex(figures.Refused, why):
                figures.soak_figure(output)


if __name__ == "__main__":
    unittest.main()
