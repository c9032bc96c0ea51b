# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The I/O ports a build of the nonce-restore SMM driver uses, from GNU objdump's disassembly of the image:
check_smm_ports.py --console debugcon|none IMAGE MAP STATE_HEADER

Lists every in/out instruction with its port: a fixed port, or one computed at run time from the PM base the
driver keeps in its state (the state's symbol from the linker's map, the field's offset from the header).
Fails when a build without a console uses a debug port (0x402, 0x403, 0xE9, 0x80), when the debugcon build
writes nothing to 0x403, or when a port cannot be told. Writes nothing but its report."""
import os
import re
import subprocess
import sys

from port_trace import parse_listing, port_accesses

DEBUG_PORTS = {0x402: "isa-debugcon", 0x403: "the SMM driver's isa-debugcon", 0xE9: "the Bochs/QEMU debug port",
               0x80: "the POST code port"}
CONSOLE_PORT = 0x403
_STATE_SYMBOL = re.compile(r"^\s*[0-9a-f]{4}:[0-9a-f]{8}\s+(_?State|\?State@\S*NONCE_RESTORE_STATE\S*)\s+([0-9a-f]{16})\s")
_PM_BASE_FIELD = re.compile(r"^#define NONCE_RESTORE_STATE_PM_BASE (0x[0-9A-Fa-f]+|\d+)\s*$", re.M)


def state_address(map_text):
    """The linked address of the driver's state, from an lld-link map; None when it is not there."""
    for line in map_text.splitlines():
        if match := _STATE_SYMBOL.match(line):
            return int(match.group(2), 16)
    return None


def pm_base_offset(header_text):
    match = _PM_BASE_FIELD.search(header_text)
    return int(match.group(1), 0) if match else None


def describe(port, pm_base):
    if port.kind == "const":
        return f"0x{port.number:X}"
    if port.kind == "load" and port.number == pm_base:
        return f"PM base + 0x{port.plus:X} (at run time)"
    return repr(port)


def judge(accesses, console, pm_base):
    """(report lines, problems) for the in/out instructions of one build."""
    lines, problems, fixed_writes, every = [], [], set(), set()
    for instruction, ports in accesses:
        every |= {describe(p, pm_base) for p in ports}
        lines.append(f"  {instruction!r}: {', '.join(sorted(describe(p, pm_base) for p in ports))}")
        for port in ports:
            if port.kind == "const":
                if instruction.base in ("out", "outs"):
                    fixed_writes.add(port.number)
                if console == "none" and port.number in DEBUG_PORTS:
                    problems.append(f"{instruction!r} uses port 0x{port.number:X}, {DEBUG_PORTS[port.number]}")
            elif port.kind == "load" and port.number == pm_base:
                continue
            else:
                problems.append(f"{instruction!r}: port not told: {port!r}")
    if console == "debugcon" and CONSOLE_PORT not in fixed_writes:
        problems.append(f"no write to port 0x{CONSOLE_PORT:X}: the debugcon build has no console")
    lines.append(f"  ports: {', '.join(sorted(every))}")
    return lines, problems


def main(argv):
    if len(argv) != 6 or argv[1] != "--console" or argv[2] not in ("debugcon", "none"):
        print("usage: check_smm_ports.py --console debugcon|none IMAGE MAP STATE_HEADER", file=sys.stderr)
        return 2
    console, image, map_path, header = argv[2], argv[3], argv[4], argv[5]
    for path in (image, map_path, header):
        if not os.path.isfile(path):
            print(f"check_smm_ports.py: {path}: no such file", file=sys.stderr)
            return 2
    with open(map_path) as text:
        state = state_address(text.read())
    with open(header) as text:
        offset = pm_base_offset(text.read())
    if state is None or offset is None:
        print(f"check_smm_ports.py: {map_path if state is None else header}: the driver's state is not named there",
              file=sys.stderr)
        return 2
    disassembly = subprocess.run(["objdump", "-d", "-w", "--no-show-raw-insn", image], capture_output=True, text=True)
    if disassembly.returncode != 0:
        print(f"check_smm_ports.py: {image}: objdump cannot read it", file=sys.stderr)
        return 2
    listing = disassembly.stdout
    accesses, problems = port_accesses(parse_listing(listing))
    lines, more = judge(accesses, console, state + offset)
    problems += more
    print(f"{os.path.basename(image)} (console {console}): {len(accesses)} in/out instructions")
    print("\n".join(lines))
    for problem in problems:
        print(f"FAIL smm ports: {problem}")
    print(f"smm ports: {'ok' if not problems else 'FAILED'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
