# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Checks that each module library links exactly the libraries it calls into, read from the built
archives with nm: every symbol a library leaves undefined is defined by one of the libraries it
links directly (or is a platform primitive, left to the final link), and every library it links
defines at least one of them.

Usage: check_module_links.py NM PLATFORM_SYMBOLS LIBRARY=ARCHIVE=LINKED[+LINKED...]...
PLATFORM_SYMBOLS is a ;-separated list; LINKED names other LIBRARY entries."""
import subprocess
import sys

LINKER_SYMBOLS = {"_GLOBAL_OFFSET_TABLE_"}  # provided by the linker itself, not by a library
SANITIZER_RUNTIME = ("__asan_", "__ubsan_", "__sanitizer_")  # linked by the compiler driver


def symbols(nm, archive):
    """(defined, undefined) external symbols over all members of the archive."""
    listing = subprocess.run([nm, "-P", "-g", archive], check=True, capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) < 2 or fields[0].endswith(":"):
            continue  # a member's name line
        name, kind = fields[0], fields[1]
        (undefined if kind == "U" else defined).add(name)
    return defined, undefined - defined


def main():
    nm, platform = sys.argv[1], set(filter(None, sys.argv[2].split(";")))
    libraries = {}
    for argument in sys.argv[3:]:
        name, archive, linked = argument.split("=")
        libraries[name] = (archive, [l for l in linked.split("+") if l])
    tables = {name: symbols(nm, archive) for name, (archive, _) in libraries.items()}
    problems = []
    for name, (_, linked) in sorted(libraries.items()):
        unknown = [l for l in linked if l not in tables]
        problems += [f"{name} links {l}, which is not a module library" for l in unknown]
        linked = [l for l in linked if l in tables]
        needed = {s for s in tables[name][1] - platform - LINKER_SYMBOLS if not s.startswith(SANITIZER_RUNTIME)}
        used = set()
        for symbol in sorted(needed):
            providers = [l for l in linked if symbol in tables[l][0]]
            if not providers:
                problems.append(f"{name} uses {symbol}, but links no library that defines it")
            used.update(providers)
        problems += [f"{name} links {l}, but uses nothing of it" for l in linked if l not in used]
        print(f"{name}: links {', '.join(linked) or 'nothing'}; takes {', '.join(sorted(needed)) or 'nothing'} from them")
    for problem in problems:
        print(f"FAIL module links: {problem}")
    print(f"module links: {'ok' if not problems else 'FAILED'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
