# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Every command the docs show follows its ecosystem's habits: it runs as a command (a shebang and the run bit),
`--version` prints 'PROG VERSION', and `--help` is whole: the description as written, every option that has a
default shows it, and a 'Refuses:' paragraph with the exit statuses ends it."""
import ast
import os
import pathlib
import re
import subprocess
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "Tools"))

from tarnvale_version import VERSION  # noqa: E402

COMMANDS = {
    "package_peim": "Tools/Packaging/package_peim.py",
    "package_smm_driver": "Tools/Packaging/package_smm_driver.py",
    "te_variant": "Tools/Packaging/te_variant.py",
    "insert_into_ovmf": "Platform/Ovmf/insert_into_ovmf.py",
    "run_ovmf": "Platform/Ovmf/run_ovmf.py",
    "soak_ovmf": "Platform/Ovmf/soak_ovmf.py",
    "run_q35": "Platform/Q35/run_q35.py",
    "add_peim_to_volume": "Tools/add_peim_to_volume.py",
    "make_pictures": "Tools/make_pictures.py",
}
SHEBANGS = ("#!/usr/bin/env python3", "#!/usr/bin/python3")


def options_with_defaults(source):
    """The options whose add_argument call gives a default that says something (not None, False or [])."""
    found = []
    for call in ast.walk(ast.parse(source)):
        if isinstance(call, ast.Call) and getattr(call.func, "attr", None) == "add_argument" and call.args:
            default = next((k.value for k in call.keywords if k.arg == "default"), None)
            if isinstance(call.args[0], ast.Constant) and default is not None and not (
                    isinstance(default, ast.Constant) and default.value in (None, False)) and not isinstance(
                    default, ast.List):
                found.append(call.args[0].value)
    return found


def help_entries(text):
    """{option: its help entry} of argparse's 'options:' section."""
    body = text.split("\noptions:\n", 1)[1]
    entries = re.split(r"\n(?=  -)", body.split("\n\n", 1)[0])
    return {re.match(r"\s*(?:-\w, )?(--[\w-]+)", entry).group(1): " ".join(entry.split()) for entry in entries}


class CommandHabits(unittest.TestCase):
    def test_each_command(self):
        for prog, relative in COMMANDS.items():
            path = ROOT / relative
            source = path.read_text()
            with self.subTest(prog):
                self.assertIn(source.splitlines()[0], SHEBANGS)
                self.assertTrue(os.access(path, os.X_OK), f"{relative} has no run bit")
                version = subprocess.run([str(path), "--version"], capture_output=True, text=True, timeout=60)
                self.assertEqual((version.returncode, version.stdout), (0, f"{prog} {VERSION}\n"), version.stderr)
                shown = subprocess.run([str(path), "--help"], capture_output=True, text=True, timeout=60).stdout
                flat = " ".join(shown.split())
                description = ast.get_docstring(ast.parse(source))
                for paragraph in description.split("\n\n"):
                    self.assertIn(" ".join(paragraph.split()), flat, "the description is cut")
                entries = help_entries(shown)
                for option in options_with_defaults(source):
                    self.assertIn("(default: ", entries[option], f"{option} does not show its default")
                epilog = shown.rstrip("\n").split("\n\n")[-2:]
                self.assertTrue(epilog[0].startswith("Refuses: ") and epilog[1].startswith("Exit status: 0: "), shown)
                self.assertTrue(flat.endswith("."), "the help ends mid-sentence")


if __name__ == "__main__":
    unittest.main()
