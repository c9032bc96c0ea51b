# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Tools/make_pictures.py: the soak log's reader on invented lines, the layout's rows on the built firmware image
(every stretch in its row, none over another, the three files found once each where they belong), and the
command's refusals, one line each with nothing written: test_make_pictures.py FIRMWARE.fd"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
TOOL = ROOT / "Tools/make_pictures.py"
sys.path.insert(0, str(TOOL.parent))
import make_pictures  # noqa: E402
from pi_packaging import PackagingError  # noqa: E402

FIRMWARE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else ROOT / "build/image/OvmfTarnvale.fd")
OK = "wake {}: ok (0xFB x1, restore count {}, fingerprint 0x16443933, 2 messages, {} s)"
SOAK = "\n".join(["cold boot: SMM driver ready, nonce from RDRAND; the trigger found restore count 0",
                  "soak: suspend 10 of 50 after 30 s", OK.format(1, 1, "2.14"), OK.format(2, 2, "1.84"),
                  "soak: 2 of 2 wakes, 0 fault(s); seconds per wake (min / median / max) 1.84 / 1.99 / 2.14"])


class SoakLogTest(unittest.TestCase):
    def test_wake_lines(self):
        cases = [
            ("the soak's own lines, others passed over", SOAK, [(1, "ok", 2.14), (2, "ok", 1.84)]),
            ("a fault", "wake 7: FAULT: the listener's messages were [] (0xFB x0, page: none, 0 messages, 3.10 s)",
             [(7, "FAULT: the listener's messages were []", 3.10)]),
            ("an OS side with brackets of its own, seconds last",
             "wake 3: ok (0xFB x1, restore count 3, OS: resumed (0.41 s), dmesg clean, 1.90 s)", [(3, "ok", 1.90)]),
            ("whole seconds", "wake 1: ok (0xFB x1, 12 s)", [(1, "ok", 12.0)]),
            ("Linux as the OS side", "wake 2: ok (0xFB x1, SMM restore 2, Linux: restore count 2, fingerprint "
             "0x5A0C93E1, nonce as at the cold boot, WAK_STS clear, run-time 0xFB 0, CPUs 1, kernel log clean, "
             "2 messages, 2.97 s)", [(2, "ok", 2.97)]),
        ]
        for what, text, wakes in cases:
            with self.subTest(what):
                self.assertEqual(make_pictures.parse_soak(text), wakes)

    def test_refusals(self):
        cases = [
            ("no wake line", "cold boot: SMM driver not ready\nsoak: 0 of 5 wakes", "holds no line 'wake N"),
            ("a wake line cut short", OK.format(1, 1, "2.14") + "\nwake 2: ok (0xFB x1, restore co",
             "line 2: a wake line without its seconds"),
            ("a wake named twice", OK.format(1, 1, "2.14") + "\n" + OK.format(1, 1, "2.10"), "wake 1 appears twice"),
        ]
        for what, text, wording in cases:
            with self.subTest(what):
                with self.assertRaisesRegex(PackagingError, wording):
                    make_pictures.parse_soak(text)


class LayoutTest(unittest.TestCase):
    def test_rows_of_the_built_firmware(self):
        rows = make_pictures.layout_rows(pathlib.Path(FIRMWARE).read_bytes())
        for title, size, _, regions in rows:
            with self.subTest(title):
                end = 0
                for region in sorted(regions, key=lambda r: r.offset):
                    self.assertGreaterEqual(region.offset, end, f"{region.label or 'a file'} overlaps the one before")
                    end = region.offset + region.size
                self.assertEqual(end, size, "the row's stretches do not reach its end")
        marked = [[r.label for r in regions if r.marked] for _, _, _, regions in rows]
        self.assertEqual(marked, [[], ["StatusCodeListenerPei", "TarnvalePeim (the module)"],
                                  ["NonceRestoreSmm (SMM driver)"]])


class CommandTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        (self.folder / "soak.txt").write_text(SOAK)
        (self.folder / "out").mkdir()

    def tool(self, *options):
        return subprocess.run([sys.executable, str(TOOL), "--firmware", FIRMWARE, *options], cwd=self.folder,
                              capture_output=True, text=True, timeout=120)

    def test_writes_both(self):
        run = self.tool("--soak", "soak.txt", "--out-dir", "out")
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertEqual(run.stdout, "make_pictures: wrote out/flash-layout.png and out/soak-seconds-per-wake.png\n")
        for name in ("flash-layout.png", "soak-seconds-per-wake.png"):
            self.assertEqual((self.folder / "out" / name).read_bytes()[:8], b"\x89PNG\r\n\x1a\n")

    def test_refusals(self):
        (self.folder / "empty.txt").write_text("soak: 0 of 3 wakes\n")
        (self.folder / "out" / "flash-layout.png").write_text(SOAK)
        cases = [
            ("a soak log with no wake", ["--soak", "empty.txt", "--out-dir", "out"], "holds no line 'wake N"),
            ("a firmware image that is not one", ["--soak", "soak.txt", "--out-dir", "out", "--firmware", "soak.txt"],
             "the main volume at 0x0"),
            ("a soak log that is a folder", ["--soak", "out", "--out-dir", "out"], "the soak log out is not a regular"),
            ("an output folder that is missing", ["--soak", "soak.txt", "--out-dir", "none"], "does not exist"),
            ("an output over an input", ["--soak", "out/flash-layout.png", "--out-dir", "out"],
             "never writes over its input"),
        ]
        for what, options, wording in cases:
            with self.subTest(what):
                before = sorted(os.listdir(self.folder / "out"))
                run = self.tool(*options)
                self.assertEqual((run.returncode, run.stdout), (1, ""))
                self.assertRegex(run.stderr, rf"^make_pictures: [^\n]*{wording}[^\n]*\n$")
                self.assertEqual(sorted(os.listdir(self.folder / "out")), before)
                self.assertEqual((self.folder / "out" / "flash-layout.png").read_text(), SOAK)


if __name__ == "__main__":
    unittest.main()
