#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Every source file of the project names its licence in an SPDX line at its top (after a shebang), the one that
LICENSE holds, so a file copied into someone's firmware tree carries it. Run from anywhere."""
import os
import pathlib
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[1]
IDENTIFIER = "BSD-2-Clause-Patent"
SUFFIXES = (".cpp", ".h", ".py", ".sh", ".cmake", ".ld")
NAMES = ("CMakeLists.txt", "init")
SKIPPED = {".git", "build"}


def sources(root):
    for folder, folders, files in os.walk(root):
        folders[:] = sorted(f for f in folders if f not in SKIPPED and not f.startswith("build"))
        for name in sorted(files):
            if name.endswith(SUFFIXES) or name in NAMES:
                yield pathlib.Path(folder, name)


def without_licence_line(root):
    """The source files under root whose first line (the second after a shebang) is not the SPDX line."""
    missing = []
    for path in sources(root):
        lines = path.read_text(errors="replace").splitlines()[:2]
        top = lines[1:2] if lines and lines[0].startswith("#!") else lines[:1]
        if not top or f"SPDX-License-Identifier: {IDENTIFIER}" not in top[0]:
            missing.append(str(path.relative_to(root)))
    return missing


class LicenceLines(unittest.TestCase):
    def test_every_source_file_names_the_licence(self):
        self.assertIn("patent license to make", (ROOT / "LICENSE").read_text(), "LICENSE is not " + IDENTIFIER)
        self.assertEqual(without_licence_line(ROOT), [])

    def test_the_check_finds_a_file_without_it(self):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            cases = {"a.cpp": f"// SPDX-License-Identifier: {IDENTIFIER}\nint a;\n",
                     "b.py": f"#!/usr/bin/python3\n# SPDX-License-Identifier: {IDENTIFIER}\n",
                     "c.h": "// a header\n// SPDX-License-Identifier: BSD-2-Clause-Patent\n",  # not at the top
                     "d.sh": "#!/bin/sh\n# SPDX-License-Identifier: MIT\n",
                     "CMakeLists.txt": "",
                     "notes.md": "no line needed\n"}
            for name, text in cases.items():
                (root / name).write_text(text)
            (root / "build").mkdir()
            (root / "build" / "x.cpp").write_text("generated\n")
            self.assertEqual(without_licence_line(root), ["CMakeLists.txt", "c.h", "d.sh"])


if __name__ == "__main__":
    unittest.main()
