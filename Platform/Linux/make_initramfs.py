#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Builds the Linux guest's initramfs: a newc cpio archive, gzip-compressed, holding /init (a busybox shell
script), /bin/busybox (busybox-static's) and /bin/tarnvale-os-side, owned by root, with fixed times so that the
same inputs give the same bytes. Archived by Debian's cpio and gzip; written under a temporary name and renamed,
so a refusal or a failure leaves no output.

Usage: make_initramfs.py --busybox FILE --init FILE --program FILE --out FILE.cpio.gz"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

PROG = "make_initramfs"
FIXED_TIME = 0


class Refused(Exception):
    pass


def stage(folder, busybox, init, program):
    """The archive's tree in folder; its names in archive order."""
    os.mkdir(os.path.join(folder, "bin"))
    for source, name in ((busybox, "bin/busybox"), (program, "bin/tarnvale-os-side"), (init, "init")):
        shutil.copyfile(source, os.path.join(folder, name))
        os.chmod(os.path.join(folder, name), 0o755)
    names = [".", "bin", "bin/busybox", "bin/tarnvale-os-side", "init"]
    for name in names:
        os.utime(os.path.join(folder, name), (FIXED_TIME, FIXED_TIME))
    return names


def archive(folder, names, out):
    with open(out, "wb") as output:
        cpio = subprocess.Popen(["cpio", "--quiet", "-o", "-H", "newc", "-R", "0:0", "--reproducible"], cwd=folder,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        gzip = subprocess.Popen(["gzip", "-9", "-n"], stdin=cpio.stdout, stdout=output, stderr=subprocess.PIPE)
        cpio.stdout.close()
        _, cpio_error = cpio.communicate("\n".join(names).encode() + b"\n")
        _, gzip_error = gzip.communicate()
    if cpio.returncode != 0 or gzip.returncode != 0:
        message = (cpio_error or gzip_error).decode(errors="replace").strip().splitlines()
        raise Refused(f"archiving failed: {message[-1] if message else 'no message'}")


def build(busybox, init, program, out):
    inputs = {"busybox": busybox, "init script": init, "program": program}
    for what, path in inputs.items():
        if not os.path.isfile(path):
            raise Refused(f"the {what} {path} is not a file")
        if os.path.exists(out) and os.path.samefile(path, out):
            raise Refused(f"the output {out} is the {what}: nothing written")
    folder = os.path.dirname(os.path.abspath(out))
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix=".initramfs-", dir=folder) as scratch:
        tree = os.path.join(scratch, "tree")
        os.mkdir(tree)
        names = stage(tree, busybox, init, program)
        partial = os.path.join(scratch, "initramfs.cpio.gz")
        archive(tree, names, partial)
        os.replace(partial, out)


def main(argv):
    parser = argparse.ArgumentParser(prog=PROG, description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--busybox", required=True, help="busybox-static's /bin/busybox")
    parser.add_argument("--init", required=True, help="the /init shell script")
    parser.add_argument("--program", required=True, help="the static tarnvale-os-side")
    parser.add_argument("--out", required=True, help="the .cpio.gz to write")
    args = parser.parse_args(argv)
    try:
        build(args.busybox, args.init, args.program, args.out)
    except (Refused, OSError) as refusal:
        print(f"{PROG}: {refusal}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
