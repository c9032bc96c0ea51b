# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Fetching the Debian packages that are only booted, against stand-in `apt-get` and `apt-cache` on PATH (small
scripts over a state file) and a logging wrapper around the real `dpkg-deb`, with tiny packages built here by
`dpkg-deb --build`: a fetch, a cached and checked one, a corrupt cache fetched again, a registry that cannot be
reached, a package apt does not know, no package lists yet, and concurrent fetches sharing one cache."""
import contextlib
import hashlib
import io
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
from unittest import mock

ROOT = pathlib.Path(__file__).resolve().parents[3]
TOOL = ROOT / "Platform/Emulator/debian_packages.py"
sys.path.insert(0, str(TOOL.parent))
import debian_packages  # noqa: E402

KERNEL = "linux-image-9.9.9-1-amd64"
# (package, version, {member: bytes}); the kernel package holds a module that must not be unpacked.
FIXTURES = [
    ("ovmf-ia32", "2022.11-6+deb12u2", {"usr/share/OVMF/OVMF32_CODE_4M.secboot.fd": b"code" * 100,
                                        "usr/share/OVMF/OVMF32_VARS_4M.fd": b"vars" * 100}),
    (KERNEL, "9.9.9-1", {"boot/vmlinuz-9.9.9-1-amd64": b"kernel" * 100,
                         "lib/modules/9.9.9-1-amd64/big.ko": b"module" * 100}),
    ("busybox-static", "1:1.35.0-4", {"bin/busybox": b"busybox" * 100}),
]

APT_CACHE = r'''
import json, os, sys
state = json.load(open(os.environ["STANDIN_STATE"]))
with open(state["log"], "a") as log:
    log.write(json.dumps(["apt-cache"] + sys.argv[1:]) + "\n")
index = state["index"] if state["lists"] else {}
command, name = sys.argv[1], sys.argv[2]
if command == "policy":
    if name in index:
        print(f"{name}:\n  Installed: (none)\n  Candidate: {index[name]['version']}\n  Version table:")
elif command == "show":
    package, _, version = name.partition("=")
    if package not in index or index[package]["version"] != version:
        sys.exit("E: No packages found")
    print(f"Package: {package}\nVersion: {version}\nSHA256: {index[package]['sha256']}\n")
elif command == "depends":
    if name not in index:
        sys.exit("E: No packages found")
    print(f"{name}\n  Depends: {index[name]['depends']}")
'''

APT_GET = r'''
import json, os, shutil, sys, time
path = os.environ["STANDIN_STATE"]
state = json.load(open(path))
with open(state["log"], "a") as log:
    log.write(json.dumps(["apt-get"] + [a for a in sys.argv[1:] if a not in ("-q", "-qq")]) + "\n")
if state["unreachable"]:
    sys.exit("E: Failed to fetch http://deb.invalid/x.deb  Temporary failure resolving 'deb.invalid'")
if sys.argv[1] == "update":
    time.sleep(state["delay"])
    state["lists"] = True
    json.dump(state, open(path, "w"))
    sys.exit(0)
package, _, version = sys.argv[-1].partition("=")
entry = state["index"][package]
time.sleep(state["delay"])
name = f"{package}_{version.replace(':', '%3a')}_amd64.deb"
if state["bad_downloads"] > 0:
    state["bad_downloads"] -= 1
    json.dump(state, open(path, "w"))
    open(name, "wb").write(open(entry["deb"], "rb").read()[:100])
else:
    shutil.copyfile(entry["deb"], name)
'''

DPKG_DEB = r'''
import json, os, sys
state = json.load(open(os.environ["STANDIN_STATE"]))
with open(state["log"], "a") as log:
    log.write(json.dumps(["dpkg-deb"] + sys.argv[1:]) + "\n")
os.execv("/usr/bin/dpkg-deb", ["dpkg-deb"] + sys.argv[1:])
'''


def build_deb(folder, package, version, members):
    tree = folder / f"{package}-tree"
    (tree / "DEBIAN").mkdir(parents=True)
    sums = []
    for name, data in members.items():
        (tree / name).parent.mkdir(parents=True, exist_ok=True)
        (tree / name).write_bytes(data)
        sums.append(f"{hashlib.md5(data).hexdigest()}  {name}\n")
    (tree / "DEBIAN/control").write_text(textwrap.dedent(f"""\
        Package: {package}
        Version: {version}
        Architecture: amd64
        Maintainer: Tarnvale tests <tests@tarnvale.invalid>
        Description: a stand-in package for the fetch tests
        """))
    (tree / "DEBIAN/md5sums").write_text("".join(sums))
    deb = folder / f"{package}.deb"
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "--build", str(tree), str(deb)], check=True,
                   capture_output=True)
    shutil.rmtree(tree)
    return deb


class StandInApt(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixtures = pathlib.Path(tempfile.mkdtemp(prefix="tarnvale-debs-"))
        cls.index = {}
        for package, version, members in FIXTURES:
            deb = build_deb(cls.fixtures, package, version, members)
            cls.index[package] = {"version": version, "deb": str(deb),
                                  "sha256": hashlib.sha256(deb.read_bytes()).hexdigest()}
        cls.index[debian_packages.KERNEL_META_PACKAGE] = {"version": "9.9.9-1", "depends": KERNEL}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.fixtures)

    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="tarnvale-fetch-"))
        self.addCleanup(shutil.rmtree, self.folder)
        self.cache = self.folder / "cache"
        self.log = self.folder / "log"
        self.state = self.folder / "state.json"
        bin_folder = self.folder / "bin"
        bin_folder.mkdir()
        for name, text in (("apt-cache", APT_CACHE), ("apt-get", APT_GET), ("dpkg-deb", DPKG_DEB)):
            (bin_folder / name).write_text(f"#!{sys.executable}\n{text}")
            (bin_folder / name).chmod(0o755)
        self.set_state(lists=True, unreachable=False, bad_downloads=0, delay=0, index=self.index, log=str(self.log))
        environment = {"PATH": f"{bin_folder}:{os.environ['PATH']}", "STANDIN_STATE": str(self.state)}
        patcher = mock.patch.dict(os.environ, environment)
        patcher.start()
        self.addCleanup(patcher.stop)

    def set_state(self, **changes):
        state = json.loads(self.state.read_text()) if self.state.exists() else {}
        state.update(changes)
        self.state.write_text(json.dumps(state))

    def calls(self, *prefix):
        lines = self.log.read_text().splitlines() if self.log.exists() else []
        return [call for call in map(json.loads, lines) if call[:len(prefix)] == list(prefix)]

    def provide(self, what):
        """provide() in this process: (paths or the refusal, stderr)."""
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr):
            try:
                return debian_packages.provide(what, str(self.cache)), stderr.getvalue()
            except debian_packages.PackageUnavailable as refusal:
                return refusal, stderr.getvalue()

    def fetch_command(self, what):
        return subprocess.Popen([sys.executable, str(TOOL), "fetch", what, "--cache", str(self.cache)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def cache_contents(self):
        return sorted(str(p.relative_to(self.cache)) for p in self.cache.rglob("*")) if self.cache.exists() else []


class Fetching(StandInApt):
    def test_fetch_prints_the_checked_files_and_the_cache_holds_only_the_package_and_them(self):
        command = self.fetch_command("ovmf")
        stdout, stderr = command.communicate(timeout=60)
        self.assertEqual((command.returncode, stderr), (0, ""))
        folder = self.cache / "ovmf-ia32_2022.11-6+deb12u2"
        members = FIXTURES[0][2]
        self.assertEqual(stdout.splitlines(), [str(folder / name) for name in members])
        for name, data in members.items():
            self.assertEqual((folder / name).read_bytes(), data)
        self.assertEqual(self.cache_contents(), [
            ".lock", "ovmf-ia32_2022.11-6+deb12u2", "ovmf-ia32_2022.11-6+deb12u2.deb",
            "ovmf-ia32_2022.11-6+deb12u2/usr", "ovmf-ia32_2022.11-6+deb12u2/usr/share",
            "ovmf-ia32_2022.11-6+deb12u2/usr/share/OVMF", *(f"ovmf-ia32_2022.11-6+deb12u2/{n}" for n in members)])
        self.assertEqual(self.calls("apt-get"), [["apt-get", "download", "ovmf-ia32=2022.11-6+deb12u2"]])

    def test_the_kernel_is_the_package_the_meta_package_names_and_only_its_image_is_unpacked(self):
        paths, stderr = self.provide("linux")
        folder = self.cache / f"{KERNEL}_9.9.9-1"
        self.assertEqual((paths, stderr), ([str(folder / "boot/vmlinuz-9.9.9-1-amd64")], ""))
        self.assertEqual(sorted(str(p.relative_to(folder)) for p in folder.rglob("*")),
                         ["boot", "boot/vmlinuz-9.9.9-1-amd64"])
        self.assertEqual(self.calls("apt-cache", "depends"), [["apt-cache", "depends", "linux-image-amd64"]])
        self.assertEqual(self.calls("apt-get"), [["apt-get", "download", f"{KERNEL}=9.9.9-1"]])
        self.assertEqual([call[1] for call in self.calls("dpkg-deb")], ["--info", "--fsys-tarfile"])

    def test_an_epoch_stays_out_of_the_paths(self):
        paths, _ = self.provide("busybox")
        self.assertEqual(paths, [str(self.cache / "busybox-static_1%3a1.35.0-4/bin/busybox")])
        self.assertEqual(pathlib.Path(paths[0]).read_bytes(), FIXTURES[2][2]["bin/busybox"])

    def test_a_cached_package_is_checked_and_not_fetched_again(self):
        first, _ = self.provide("busybox")
        second, stderr = self.provide("busybox")
        self.assertEqual((second, stderr), (first, ""))
        self.assertEqual(len(self.calls("apt-get", "download")), 1)

    def test_a_corrupt_cache_is_fetched_or_unpacked_again_once_and_said_in_one_line(self):
        deb = self.cache / "ovmf-ia32_2022.11-6+deb12u2.deb"
        code = self.cache / "ovmf-ia32_2022.11-6+deb12u2/usr/share/OVMF/OVMF32_CODE_4M.secboot.fd"
        flip = lambda path: path.write_bytes(bytes([path.read_bytes()[0] ^ 1]) + path.read_bytes()[1:])  # noqa: E731
        cases = [
            ("the .deb truncated", lambda: deb.write_bytes(deb.read_bytes()[:-1]), 2, "does not match apt's SHA256"),
            ("a byte of the .deb changed", lambda: flip(deb), 2, "does not match apt's SHA256"),
            ("a byte of an unpacked file changed", lambda: flip(code), 1, "do not match its md5sums"),
            ("an unpacked file truncated", lambda: code.write_bytes(b"code"), 1, "do not match its md5sums"),
            ("an unpacked file gone", code.unlink, 1, "do not match its md5sums"),
        ]
        for what, corrupt, downloads, said in cases:
            with self.subTest(what):
                shutil.rmtree(self.cache, ignore_errors=True)
                self.log.unlink(missing_ok=True)
                self.provide("ovmf")
                corrupt()
                paths, stderr = self.provide("ovmf")
                self.assertEqual(len(stderr.splitlines()), 1, stderr)
                self.assertIn(said, stderr)
                self.assertEqual(len(self.calls("apt-get", "download")), downloads)
                self.assertEqual(pathlib.Path(paths[0]).read_bytes(),
                                 FIXTURES[0][2]["usr/share/OVMF/OVMF32_CODE_4M.secboot.fd"])
                self.assertEqual(deb.read_bytes(), pathlib.Path(self.index["ovmf-ia32"]["deb"]).read_bytes())

    def test_a_bad_file_fetched_again_is_refused_and_leaves_nothing(self):
        self.provide("ovmf")
        deb = self.cache / "ovmf-ia32_2022.11-6+deb12u2.deb"
        deb.write_bytes(deb.read_bytes()[:-1])
        self.set_state(bad_downloads=5)
        refusal, _ = self.provide("ovmf")
        self.assertIsInstance(refusal, debian_packages.PackageUnavailable)
        self.assertIn("ovmf-ia32 2022.11-6+deb12u2 as fetched does not match the SHA256", str(refusal))
        self.assertEqual(len(self.calls("apt-get", "download")), 2)
        self.assertNotIn("ovmf-ia32_2022.11-6+deb12u2.deb", self.cache_contents())
        self.assertFalse([name for name in self.cache_contents() if name.startswith(".partial-")])

    def test_concurrent_fetches_share_one_update_and_one_download(self):
        self.set_state(delay=0.5, lists=False)
        commands = [self.fetch_command("busybox") for _ in range(4)]
        results = [command.communicate(timeout=60) for command in commands]
        self.assertEqual([command.returncode for command in commands], [0] * 4, results)
        expected = f"{self.cache}/busybox-static_1%3a1.35.0-4/bin/busybox\n"
        self.assertEqual([stdout for stdout, _ in results], [expected] * 4)
        self.assertEqual(len(self.calls("apt-get", "update")), 1)
        self.assertEqual(len(self.calls("apt-get", "download")), 1)

    def test_no_package_lists_yet_are_updated_once_when_we_may(self):
        self.set_state(lists=False)
        paths, stderr = self.provide("linux")
        self.assertEqual(paths, [str(self.cache / f"{KERNEL}_9.9.9-1/boot/vmlinuz-9.9.9-1-amd64")])
        self.assertEqual(stderr, "debian_packages: apt's package index does not know linux-image-amd64: "
                                 "running apt-get update\n")
        self.assertEqual(len(self.calls("apt-get", "update")), 1)


class Refusals(StandInApt):
    """Each is one line naming the package and what to do, exit status 2, and nothing but the lock in the cache."""

    def assert_refused(self, what, *phrases):
        command = self.fetch_command(what)
        stdout, stderr = command.communicate(timeout=60)
        self.assertEqual((command.returncode, stdout), (2, ""), stderr)
        lines = [line for line in stderr.splitlines() if "running apt-get update" not in line]
        self.assertEqual(len(lines), 1, stderr)
        self.assertTrue(lines[0].startswith("debian_packages: "), lines[0])
        for phrase in phrases:
            self.assertIn(phrase, lines[0])
        self.assertEqual(self.cache_contents(), [".lock"])

    def test_registry_unreachable(self):
        self.set_state(unreachable=True)
        self.assert_refused("ovmf", "ovmf-ia32 2022.11-6+deb12u2 could not be fetched", "Temporary failure resolving",
                            "check the network")

    def test_package_missing_from_the_index_after_an_update(self):
        self.set_state(index={k: v for k, v in self.index.items() if k != "busybox-static"})
        self.assert_refused("busybox", "busybox-static is not in apt's package index even after apt-get update")
        self.assertEqual(len(self.calls("apt-get", "update")), 1)

    def test_kernel_package_missing_from_the_index_with_or_without_lists_at_first(self):
        for lists in (True, False):
            with self.subTest(lists=lists):
                self.log.unlink(missing_ok=True)
                self.set_state(lists=lists, index={k: v for k, v in self.index.items() if k != KERNEL})
                self.assert_refused("linux", f"{KERNEL} is not in apt's package index even after apt-get update")
                self.assertEqual(len(self.calls("apt-get", "update")), 1)

    def test_no_lists_and_the_update_cannot_reach_the_registry(self):
        self.set_state(lists=False, unreachable=True)
        self.assert_refused("ovmf", "apt-get update failed while looking for ovmf-ia32", "check the network")

    def test_no_lists_and_no_right_to_update(self):
        self.set_state(lists=False)
        with mock.patch.object(debian_packages, "_can_update", return_value=False):
            refusal, stderr = self.provide("ovmf")
        self.assertEqual(str(refusal), "apt's package index does not know ovmf-ia32: run `apt-get update` as root "
                                       "once, then run this again")
        self.assertEqual((stderr, self.calls("apt-get")), ("", []))
        self.assertEqual(self.cache_contents(), [".lock"])


if __name__ == "__main__":
    unittest.main()
