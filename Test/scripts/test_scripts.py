# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The scripts in scripts/: the options they share (scripts/options.sh) on invented command lines; --help and
--version on every script, answered without installing or building anything; the jobs setting reaching the build
and the tests; and the test command's total line, judged from invented CTest results.

The scripts run from a copy of the project's scripts/ and VERSION in a scratch folder, with cmake, ctest,
dpkg-query, apt-get and sudo replaced by stubs that log their arguments, so nothing is built or installed."""
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPTS = ("test", "simulate", "image-report", "q35", "fuzz-long", "q35-stress", "setup")
VERSION = (ROOT / "VERSION").read_text().strip()
# A stub of a command: it logs its name and arguments; cmake fails to build the presets named in FAIL_BUILDS;
# ctest prints a count line, or fails without one for the presets named in FAIL_PRESETS; dpkg-query says every
# package is installed.
STUB = """#!/bin/bash
echo "$(basename "$0") $*" >> "$STUB_LOG"
case $(basename "$0") in
  dpkg-query) printf 'install ok installed' ;;
  cmake) for preset in $FAIL_BUILDS; do [[ " $* " == *" --build --preset $preset "* ]] && exit 2; done ;;
  ctest) for preset in $FAIL_PRESETS; do [[ " $* " == *" --preset $preset "* ]] && exit 8; done
         echo "100% tests passed, 0 tests failed out of 3" ;;
  apt-get|sudo) exit 1 ;;
esac
exit 0
"""


class ScriptsTest(unittest.TestCase):
    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.root)
        shutil.copytree(ROOT / "scripts", self.root / "scripts")
        shutil.copy(ROOT / "VERSION", self.root / "VERSION")
        stubs = self.root / "stubs"
        stubs.mkdir()
        for name in ("cmake", "ctest", "dpkg-query", "apt-get", "sudo"):
            (stubs / name).write_text(STUB)
            (stubs / name).chmod(0o755)
        simulator = self.root / "build/host-64/bin/tarnvale-sim"
        simulator.parent.mkdir(parents=True)
        simulator.write_text('#!/bin/bash\necho "tarnvale-sim $*" >> "$STUB_LOG"\n')
        simulator.chmod(0o755)
        self.log = self.root / "stub.log"
        self.env = {**{k: v for k, v in os.environ.items() if k != "TARNVALE_JOBS"},
                    "PATH": f"{stubs}:{os.environ['PATH']}", "STUB_LOG": str(self.log), "FAIL_PRESETS": "",
                    "FAIL_BUILDS": ""}

    def run_script(self, name, *arguments, **env):
        return subprocess.run(["bash", str(self.root / "scripts" / f"{name}.sh"), *arguments], capture_output=True,
                              text=True, timeout=60, env={**self.env, **env}, cwd=self.root / "stubs")

    def logged(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def test_shared_options(self):
        cores = len(os.sched_getaffinity(0))  # what nproc counts: the CPUs this process may run on
        # (command line, TARNVALE_JOBS or None, the jobs taken, the arguments left over)
        cases = [
            ([], None, cores, []),
            ([], "3", 3, []),
            (["--jobs", "5"], "3", 5, []),
            (["--jobs=6"], None, 6, []),
            (["--boot-mode", "s3", "--jobs", "2", "--json"], None, 2, ["--boot-mode", "s3", "--json"]),
            (["--", "--jobs", "3"], None, cores, ["--jobs", "3"]),
        ]
        for arguments, variable, jobs, rest in cases:
            with self.subTest(arguments=arguments, TARNVALE_JOBS=variable):
                run = self.parse(arguments, variable)
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                self.assertEqual(run.stdout.splitlines(), [str(jobs), *rest])
        for arguments, variable, wording in ((["--jobs"], None, "--jobs needs a number"),
                                             (["--jobs", "0"], None, "the jobs setting '0'"),
                                             (["--jobs", "many"], None, "the jobs setting 'many'"),
                                             ([], "-1", "the jobs setting '-1' (--jobs or TARNVALE_JOBS)")):
            with self.subTest(arguments=arguments, TARNVALE_JOBS=variable):
                run = self.parse(arguments, variable)
                self.assertEqual((run.returncode, run.stdout), (2, ""))
                self.assertRegex(run.stderr, rf"^parse: {re.escape(wording)}[^\n]*\n$")

    def parse(self, arguments, variable):
        program = ('source scripts/options.sh; usage() { :; }; tarnvale_options usage "$@"; echo "$jobs"; '
                   'for each in "${TARNVALE_ARGS[@]}"; do echo "$each"; done')
        env = {**self.env, **({"TARNVALE_JOBS": variable} if variable else {})}
        return subprocess.run(["bash", "-c", program, "parse", *arguments], capture_output=True, text=True,
                              timeout=30, env=env, cwd=self.root)

    def test_help_and_version_build_nothing(self):
        for name in SCRIPTS:
            with self.subTest(name):
                self.log.unlink(missing_ok=True)
                run = self.run_script(name, "--help")
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                self.assertTrue(run.stdout.startswith(f"usage: scripts/{name}.sh "), run.stdout[:80])
                run = self.run_script(name, "--version")
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, f"{name}.sh {VERSION}\n", ""))
                self.assertEqual([line for line in self.logged() if line.split()[0] in ("cmake", "ctest", "apt-get",
                                                                                      "sudo")], [])

    def test_jobs_reach_the_build_and_the_tests(self):
        run = self.run_script("test", "--jobs", "3")
        self.assertEqual(run.returncode, 0, run.stderr)
        logged = self.logged()
        for preset in ("host-64", "host-32", "host-64-sanitize", "host-32-sanitize", "image", "fuzz"):
            self.assertIn(f"cmake --build --preset {preset} -j 3", logged)
        tests = {line.split()[2]: line.split()[4] for line in logged if line.startswith("ctest --preset ")}
        self.assertEqual(tests, {"host-64": "3", "host-32": "3", "host-64-sanitize": "3", "host-32-sanitize": "3",
                                 "image": "4", "fuzz": "16"},
                         "the image preset takes one case more (one waits idle), the time-bound fuzz runs all at once")
        self.log.unlink()
        self.assertEqual(self.run_script("test", TARNVALE_JOBS="6").returncode, 0)
        self.assertIn("ctest --preset host-64 -j 6", " ".join(self.logged()))
        self.log.unlink()
        run = self.run_script("simulate", "--boot-mode", "full", "--jobs", "2", "--json")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.logged()[-2:], ["cmake --build --preset host-64 --target tarnvale-sim -j 2",
                                              "tarnvale-sim --boot-mode full --json"])

    def test_total_line(self):
        # (presets whose ctest fails without printing a count, presets that do not build, the last line, the exit
        # status)
        cases = [("", "", "total: 18 passed, 0 failed", 0), ("fuzz", "", "total: 15 passed, 1 failed", 1),
                 ("host-32 image", "", "total: 12 passed, 2 failed", 1),
                 ("", "host-64", "total: 15 passed, 1 failed", 1)]
        for fail, unbuilt, total, status in cases:
            with self.subTest(failing=fail, unbuilt=unbuilt):
                run = self.run_script("test", "--jobs", "2", FAIL_PRESETS=fail, FAIL_BUILDS=unbuilt)
                lines = run.stdout.splitlines()
                self.assertEqual((run.returncode, lines[-1]), (status, total))
                self.assertEqual([line for line in lines if line.startswith("total:")], [total])

    def test_one_line_per_preset_and_the_logs_in_a_file(self):
        run = self.run_script("test", "--jobs", "2", FAIL_PRESETS="image", FAIL_BUILDS="host-32")
        lines = run.stdout.splitlines()
        log = self.root / "build/test.log"
        self.assertEqual(lines[0], f"test.sh: the full logs go to {log}")
        presets = [line for line in lines if re.match(r"^[\w-]+: \d+ passed, \d+ failed, \d+ s$", line)]
        self.assertEqual([line.split(":")[0] for line in presets],
                         ["host-64", "host-32", "host-64-sanitize", "host-32-sanitize", "image", "fuzz"])
        self.assertRegex(presets[1], r"^host-32: 0 passed, 1 failed, ")
        self.assertRegex(presets[4], r"^image: 0 passed, 1 failed, ")
        failures = [line for line in lines if line.startswith("  FAILED ")]
        self.assertEqual(len(failures), 2, lines)
        self.assertRegex(failures[0], r"^  FAILED host-32: the configure or the build failed")
        self.assertRegex(failures[1], r"^  FAILED image: ctest gave no count \(exit status 8\)")
        self.assertEqual(len(lines), 1 + 6 + 2 + 1, "anything else goes to the log, not the screen")
        self.assertIn("100% tests passed, 0 tests failed out of 3", log.read_text())


if __name__ == "__main__":
    unittest.main()
