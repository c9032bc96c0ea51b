#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Debian packages this project only boots (the firmware, the kernel, busybox), fetched and never installed.

Each package is fetched with `apt-get download` into a cache folder (default: build/debian-packages of the
repository), checked against the SHA256 that apt's package index gives for that version, and only the files
needed are unpacked beside it (`dpkg-deb --fsys-tarfile | tar -x` of those members), each checked against the
package's own md5sums. A cached .deb or unpacked file that fails its check is fetched or unpacked again, once,
and said so in one line on stderr. The cache is locked (fcntl) while it is looked at, and everything is written
under a temporary name and then renamed, so concurrent runs neither corrupt it nor leave anything half-written.

API: ovmf_code(), ovmf_vars(), linux_kernel(), busybox(), each (cache=None) -> the path of a checked file,
fetching it if needed; provide(what, cache=None) -> all paths of one of PACKAGES' keys, in its order. They raise
PackageUnavailable (a run_support.RunRefused) with one line naming the package and what to do.
The kernel package is the one linux-image-amd64 depends on at run time: its ABI number moves with updates.

As a command: debian_packages.py fetch ovmf|linux|busybox [--cache DIR] prints the paths, one a line
(ovmf: the code file, then the variable store); exit status 2 with one line when a package cannot be had."""
import argparse
import contextlib
import fcntl
import fnmatch
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_support  # noqa: E402

PROG = "debian_packages"
DEFAULT_CACHE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "debian-packages")
KERNEL_META_PACKAGE = "linux-image-amd64"
# What each fetch provides: the package (None: the kernel package of the day) and its members, as md5sums names
# them (shell patterns allowed).
PACKAGES = {
    "ovmf": ("ovmf-ia32", ["usr/share/OVMF/OVMF32_CODE_4M.secboot.fd", "usr/share/OVMF/OVMF32_VARS_4M.fd"]),
    "linux": (None, ["boot/vmlinuz-*"]),
    "busybox": ("busybox-static", ["bin/busybox"]),
}
TEMPORARY_PREFIX = ".partial-"  # what a run writes before it renames; anything by that name under the lock is stale


class PackageUnavailable(run_support.RunRefused):
    """A package that cannot be had; the message is one line naming it and what to do."""


def ovmf_code(cache=None):
    return provide("ovmf", cache)[0]


def ovmf_vars(cache=None):
    return provide("ovmf", cache)[1]


def linux_kernel(cache=None):
    return provide("linux", cache)[0]


def busybox(cache=None):
    return provide("busybox", cache)[0]


def provide(what, cache=None):
    package, patterns = PACKAGES[what]
    cache = os.path.abspath(cache or DEFAULT_CACHE)
    os.makedirs(cache, exist_ok=True)
    index = _AptIndex(cache)
    package = package or index.kernel_package()
    version, sha256 = index.entry(package)
    # Checking a sound cache only reads it, so concurrent runs check at once; anything to write waits its turn.
    with _locked(cache, fcntl.LOCK_SH):
        found = _sound_cache(cache, package, version, sha256, patterns)
    if found:
        return found
    with _locked(cache, fcntl.LOCK_EX):
        _remove_stale(cache)
        deb = _checked_deb(cache, package, version, sha256)
        return _checked_members(cache, deb, package, version, patterns)


def _say(message):
    print(f"{PROG}: {message}", file=sys.stderr)


@contextlib.contextmanager
def _locked(cache, mode):
    with open(os.path.join(cache, ".lock"), "a") as lock:
        fcntl.flock(lock, mode)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def _remove_stale(cache):
    for name in os.listdir(cache):
        if name.startswith(TEMPORARY_PREFIX):
            shutil.rmtree(os.path.join(cache, name), ignore_errors=True)


@contextlib.contextmanager
def _scratch(cache):
    """A temporary folder in the cache (same file system, so a rename is atomic), gone when the block ends."""
    folder = tempfile.mkdtemp(prefix=TEMPORARY_PREFIX, dir=cache)
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def _run(command, cwd=None, stdout=subprocess.PIPE):
    try:
        return subprocess.run(command, cwd=cwd, stdout=stdout, stderr=subprocess.PIPE, text=stdout is not None,
                              stdin=subprocess.DEVNULL)
    except FileNotFoundError:
        raise PackageUnavailable(f"{command[0]} is not on PATH: this needs Debian's apt and dpkg") from None


def _last_error(completed):
    """apt's last error line, for a one-line message."""
    text = completed.stderr if isinstance(completed.stderr, str) else completed.stderr.decode(errors="replace")
    errors = [line.strip() for line in text.splitlines() if line.startswith("E:")]
    lines = errors or [line.strip() for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else f"exit status {completed.returncode}"


def _can_update():
    return os.geteuid() == 0 or shutil.which("sudo") is not None


class _AptIndex:
    """apt's package index, brought up to date at most once per provide() when it does not know a package; the
    update runs under the cache's lock, so concurrent runs update once."""

    def __init__(self, cache):
        self.cache = cache
        self.updated = False

    def kernel_package(self):
        """The kernel package linux-image-amd64 depends on today."""
        return self._known(self._kernel_package, KERNEL_META_PACKAGE)

    def entry(self, package):
        """(version, SHA256) of the version apt-get download fetches."""
        return self._known(self._entry, package)

    def _known(self, look_up, package):
        found = look_up(package)
        if found is not None:
            return found
        with _locked(self.cache, fcntl.LOCK_EX):
            found = look_up(package)  # another run may have updated meanwhile
            if found is None:
                self._update(package)
                found = look_up(package)
        if found is None:
            raise PackageUnavailable(f"{package} is not in apt's package index even after apt-get update: "
                                     "add Debian 12's main archive to apt's sources")
        return found

    def _update(self, package):
        """Updates the lists once; refuses when they cannot be."""
        if self.updated:
            return
        if not _can_update():
            raise PackageUnavailable(f"apt's package index does not know {package}: run `apt-get update` as root "
                                     "once, then run this again")
        as_root = [] if os.geteuid() == 0 else ["sudo", "-n"]
        _say(f"apt's package index does not know {package}: running apt-get update")
        update = _run(as_root + ["apt-get", "update", "-qq"])
        if update.returncode != 0:
            raise PackageUnavailable(f"apt-get update failed while looking for {package} ({_last_error(update)}): "
                                     "check the network and apt's sources, or run it as root yourself")
        self.updated = True

    @staticmethod
    def _kernel_package(meta):
        depends = _run(["apt-cache", "depends", meta])
        found = re.findall(r"^\s*Depends:\s*(linux-image-\S+)\s*$", depends.stdout, re.M)
        return found[0] if depends.returncode == 0 and found else None

    @staticmethod
    def _entry(package):
        policy = _run(["apt-cache", "policy", package])
        candidate = re.search(r"^\s*Candidate:\s*(\S+)\s*$", policy.stdout, re.M)
        if policy.returncode != 0 or not candidate or candidate.group(1) == "(none)":
            return None
        version = candidate.group(1)
        show = _run(["apt-cache", "show", f"{package}={version}"])
        if show.returncode != 0:
            return None
        # Only a stanza from a package list carries a SHA256; the installed package's status stanza does not.
        for stanza in show.stdout.split("\n\n"):
            sha256 = re.search(r"^SHA256:\s*([0-9a-f]{64})\s*$", stanza, re.M)
            if sha256:
                return version, sha256.group(1)
        return None


def _file_name(package, version):
    """As apt names it: an epoch's colon escaped, so that the path is plain for every tool it is given to."""
    return f"{package}_{version.replace(':', '%3a')}"


def _digest(path, algorithm):
    digest = hashlib.new(algorithm)
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def _sound_cache(cache, package, version, sha256, patterns):
    """The members' paths when the cached .deb and its unpacked members all pass their checks, else None;
    reads only."""
    deb = os.path.join(cache, _file_name(package, version) + ".deb")
    if not os.path.isfile(deb) or _digest(deb, "sha256") != sha256:
        return None
    sums = _md5sums(deb, package)
    members = _members(sums, patterns, package)
    unpacked = os.path.join(cache, _file_name(package, version))
    return [os.path.join(unpacked, name) for name in members] if _intact(unpacked, members, sums) else None


def _checked_deb(cache, package, version, sha256):
    deb = os.path.join(cache, _file_name(package, version) + ".deb")
    if os.path.exists(deb):
        if _digest(deb, "sha256") == sha256:
            return deb
        _say(f"the cached {os.path.basename(deb)} does not match apt's SHA256 (corrupt or truncated): "
             "fetching it again")
        os.remove(deb)
    with _scratch(cache) as folder:
        fetched = _download(folder, package, version)
        if _digest(fetched, "sha256") != sha256:
            raise PackageUnavailable(f"{package} {version} as fetched does not match the SHA256 of apt's index: "
                                     "run `apt-get update`, then run this again")
        os.replace(fetched, deb)
    return deb


def _download(folder, package, version):
    download = _run(["apt-get", "download", "-q", f"{package}={version}"], cwd=folder)
    if download.returncode != 0:
        raise PackageUnavailable(f"{package} {version} could not be fetched ({_last_error(download)}): no package "
                                 "registry reachable? check the network and apt's sources, then run this again")
    debs = [name for name in os.listdir(folder) if name.endswith(".deb")]
    if len(debs) != 1:
        raise PackageUnavailable(f"apt-get download of {package} {version} left {len(debs)} .deb files, "
                                 "expected one: check apt's configuration")
    return os.path.join(folder, debs[0])


def _md5sums(deb, package):
    """{path: md5} from the package's own md5sums control member."""
    info = _run(["dpkg-deb", "--info", deb, "md5sums"])
    if info.returncode != 0:
        raise PackageUnavailable(f"{package}: dpkg-deb cannot read the md5sums of {deb} ({_last_error(info)}): "
                                 "remove it and run this again")
    sums = {}
    for line in info.stdout.splitlines():
        fields = line.split(None, 1)
        if len(fields) == 2 and re.fullmatch(r"[0-9a-f]{32}", fields[0]):
            sums[fields[1]] = fields[0]
    return sums


def _members(sums, patterns, package):
    members = []
    for pattern in patterns:
        matches = sorted(name for name in sums if fnmatch.fnmatchcase(name, pattern))
        if len(matches) != 1:
            raise PackageUnavailable(f"{package} holds {len(matches)} files named {pattern} in its md5sums, "
                                     "expected one: this version is not one this project knows")
        members += matches
    return members


def _intact(folder, members, sums):
    return all(os.path.isfile(os.path.join(folder, name)) and _digest(os.path.join(folder, name), "md5") == sums[name]
               for name in members)


def _checked_members(cache, deb, package, version, patterns):
    sums = _md5sums(deb, package)
    members = _members(sums, patterns, package)
    unpacked = os.path.join(cache, _file_name(package, version))
    if not _intact(unpacked, members, sums):
        if os.path.exists(unpacked):
            _say(f"the unpacked files of {os.path.basename(deb)} do not match its md5sums: unpacking them again")
        with _scratch(cache) as folder:
            files = os.path.join(folder, "files")
            _unpack(deb, members, files, package)
            if not _intact(files, members, sums):
                raise PackageUnavailable(f"{package} {version}: the unpacked files do not match the package's "
                                         "md5sums: remove the cache folder and run this again")
            shutil.rmtree(unpacked, ignore_errors=True)
            os.replace(files, unpacked)
    return [os.path.join(unpacked, name) for name in members]


def _unpack(deb, members, folder, package):
    """Only the members: the whole of a kernel package is hundreds of MB unpacked."""
    os.mkdir(folder)
    with subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL) as archive:
        tar = subprocess.run(["tar", "-x", "-C", folder, "-f", "-"] + ["./" + name for name in members],
                             stdin=archive.stdout, stderr=subprocess.PIPE)
        archive.stdout.close()
        archive_error = archive.stderr.read()
    if archive.returncode != 0 or tar.returncode != 0:
        reason = (archive_error or tar.stderr).decode(errors="replace").strip().splitlines()
        raise PackageUnavailable(f"{package}: unpacking {', '.join(members)} from {os.path.basename(deb)} failed "
                                 f"({reason[-1] if reason else 'no message'}): remove it and run this again")


def main(argv):
    parser = argparse.ArgumentParser(prog=PROG, description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    fetch = commands.add_parser("fetch", help="fetch, check and unpack a package; print the paths it provides")
    fetch.add_argument("what", choices=sorted(PACKAGES))
    fetch.add_argument("--cache", metavar="DIR", help="the cache folder (default: build/debian-packages)")
    args = parser.parse_args(argv)
    for path in provide(args.what, args.cache):
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(run_support.command_main(PROG, lambda: main(sys.argv[1:])))
