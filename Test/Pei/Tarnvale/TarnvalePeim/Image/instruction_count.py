# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Instructions the module runs on the emulated Q35 machine, counted on the image in the ROM:
instruction_count.py ROM IMAGE MAP [--debug-mode N] [--boot-mode N]

QEMU (TCG) boots the ROM stopped at reset with its gdbstub on a socket of its own; gdb single-steps
each path from its entry to its return and counts every instruction executed inside the image. A
call into a PEI service counts as its call instruction; the service is not stepped. The image's
place, kind (PE32 or TE) and entry point are read from the ROM itself, so a rebased image or one
inside a firmware volume is counted where it runs. IMAGE and MAP (the linked PE32 and its map) give
the function names; the paths are the entry point and the End-of-PEI callback."""
import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import pefile

from pe_image import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), *[".."] * 5, "Platform", "Emulator"))
import cmos_bank  # noqa: E402  (the machine's CMOS stand-in)

HERE = os.path.dirname(os.path.abspath(__file__))
IMAGE_FILE_MACHINE_I386 = 0x14C
IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11
BOOT_ON_S3_RESUME = 0x11
STEP_LIMIT = 100_000  # a path that runs longer does not return

# The TE header: Signature "VZ", Machine, NumberOfSections, Subsystem, StrippedSize,
# AddressOfEntryPoint, BaseOfCode, ImageBase, then the relocation and debug directories.
TE_HEADER = struct.Struct("<2sHBBHIIQIIII")
assert TE_HEADER.size == 40, "the TE header is 40 bytes"
SECTION_HEADER_SIZE = 40


class RunningImage:
    """Where the module lies in the ROM: kind, the address range it occupies, image base, entry."""

    def __init__(self, kind, first, last, base, entry_rva):
        self.kind, self.first, self.last, self.base, self.entry_rva = kind, first, last, base, entry_rva

    @property
    def entry(self):
        return self.base + self.entry_rva


def pe32_at(rom, offset, address):
    if rom[offset : offset + 2] != b"MZ" or offset + 0x40 > len(rom):
        return None
    header = offset + int.from_bytes(rom[offset + 0x3C : offset + 0x40], "little")
    if rom[header : header + 4] != b"PE\0\0":
        return None
    try:
        pe = pefile.PE(data=bytes(rom[offset:]), fast_load=True)
    except pefile.PEFormatError:
        return None
    oh = pe.OPTIONAL_HEADER
    if (pe.FILE_HEADER.Machine != IMAGE_FILE_MACHINE_I386 or oh.Magic != 0x10B
            or oh.Subsystem != IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER or oh.ImageBase != address):
        return None
    return RunningImage("PE32", address, address + oh.SizeOfImage, address, oh.AddressOfEntryPoint)


def te_at(rom, offset, address):
    if rom[offset : offset + 2] != b"VZ" or offset + TE_HEADER.size > len(rom):
        return None
    (_, machine, sections, subsystem, stripped, entry, _, image_base, *_) = TE_HEADER.unpack_from(rom, offset)
    # Executes in place only when its header lies where its stripped headers would have ended.
    if (machine != IMAGE_FILE_MACHINE_I386 or subsystem != IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER
            or image_base + stripped - TE_HEADER.size != address):
        return None
    last = address
    for index in range(sections):
        at = offset + TE_HEADER.size + index * SECTION_HEADER_SIZE
        virtual_size, virtual_address = struct.unpack_from("<II", rom, at + 8)
        last = max(last, image_base + virtual_address + virtual_size)
    return RunningImage("TE", address, last, image_base, entry)


def locate(rom_path):
    """The one IA-32 boot-service-driver image in the ROM that is linked where it lies."""
    rom = open(rom_path, "rb").read()
    rom_base = (1 << 32) - len(rom)
    found = []
    for offset in range(0, len(rom) - 1, 4):
        if rom[offset : offset + 2] in (b"MZ", b"VZ"):
            image = pe32_at(rom, offset, rom_base + offset) or te_at(rom, offset, rom_base + offset)
            if image:
                found.append(image)
    if len(found) != 1:
        sys.exit(f"instruction_count: {len(found)} images linked in place in {rom_path}, expected one")
    return found[0]


def qemu_command(rom, work, debug_mode, boot_mode):
    return [
        shutil.which("qemu-system-i386") or "qemu-system-i386",
        "-machine", "q35", "-accel", "tcg", "-m", "128M", "-nodefaults", "-display", "none",
        "-bios", rom, "-S", "-gdb", f"unix:{work}/gdb.sock,server=on,wait=off",
        "-chardev", f"file,id=console,path={work}/console.txt",
        "-device", "isa-debugcon,iobase=0xe9,chardev=console",
        *cmos_bank.qemu_arguments(f"{work}/index.log", f"{work}/data.log", debug_mode),
        "-device", "isa-debug-exit,iobase=0xf4,iosize=1",
        "-fw_cfg", f"name=opt/tarnvale/boot-mode,string=0x{boot_mode:x}",
    ]


def step_count(rom, running, paths, debug_mode, boot_mode, timeout=180):
    """Runs QEMU and gdb once; returns gdb's JSON result and the machine's console text."""
    work = tempfile.mkdtemp(prefix="tarnvale-count-")
    try:
        qemu = subprocess.Popen(qemu_command(rom, work, debug_mode, boot_mode), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 10
            while not os.path.exists(f"{work}/gdb.sock"):
                if qemu.poll() is not None or time.monotonic() > deadline:
                    sys.exit(f"instruction_count: QEMU did not start: {qemu.stderr.read().decode()}")
                time.sleep(0.02)
            params = {"socket": f"{work}/gdb.sock", "first": running.first, "last": running.last,
                      "paths": paths, "limit": STEP_LIMIT, "out": f"{work}/result.json"}
            gdb = subprocess.run(["gdb", "-batch", "-nx", "-x", os.path.join(HERE, "gdb_step_count.py")],
                                 env={**os.environ, "TARNVALE_STEP_COUNT": json.dumps(params)},
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)
            if not os.path.exists(params["out"]):
                sys.exit(f"instruction_count: gdb gave no result:\n{gdb.stdout}{gdb.stderr}")
            result = json.load(open(params["out"]))
        finally:
            if qemu.poll() is None:
                qemu.kill()
            qemu.wait()
        with open(f"{work}/console.txt", errors="replace") as console:
            return result, console.read()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("rom")
    parser.add_argument("image")
    parser.add_argument("map")
    parser.add_argument("--debug-mode", type=lambda s: int(s, 0), default=2)
    parser.add_argument("--boot-mode", type=lambda s: int(s, 0), default=BOOT_ON_S3_RESUME)
    args = parser.parse_args()

    linked = Image(args.image, args.map, 0)
    running = locate(args.rom)
    if running.entry_rva != linked.pe.OPTIONAL_HEADER.AddressOfEntryPoint:
        sys.exit(f"instruction_count: the ROM's image is not {args.image} (entry RVA 0x{running.entry_rva:X})")
    # Map addresses are linked ones; the ROM's image may lie elsewhere, at the same RVAs.
    shift = running.base - linked.base
    paths = [["TarnvaleInit", running.entry],
             ["NonceRestoreEndOfPeiCallback", linked.map.address("NonceRestoreEndOfPeiCallback") + shift]]
    result, console = step_count(args.rom, running, paths, args.debug_mode, args.boot_mode)
    if "error" in result:
        sys.exit(f"instruction_count: {result['error']}")
    # The stand-in names the entry point it calls: "... TarnvaleInit at 0x..." or "..., entry point 0x...".
    dispatched = re.search(r"\[pei\] dispatching (?:TarnvaleInit at |.*?, entry point )0x([0-9A-Fa-f]{8})", console)
    if dispatched and int(dispatched.group(1), 16) != running.entry:
        sys.exit(f"instruction_count: the stand-in dispatched 0x{dispatched.group(1)}, "
                 f"not the entry 0x{running.entry:08X} read from the ROM")

    print(f"Instructions the module runs on the emulated Q35 machine (QEMU TCG, single-stepped by gdb),"
          f" debug mode {args.debug_mode}, boot mode 0x{args.boot_mode:02X}:")
    print(f"  {running.kind} image in the ROM at 0x{running.first:08X}-0x{running.last:08X},"
          f" entry 0x{running.entry:08X}" + (" (as the stand-in dispatched it)" if dispatched else ""))
    counted = {path["name"]: path for path in result["paths"]}
    if "TarnvaleInit" not in counted:
        sys.exit("instruction_count: the machine never reached the entry point")
    for name, _ in paths:
        path = counted.get(name)
        if path is None:
            print(f"  {name}: not run on this boot path")
            continue
        total = sum(times for _, times in path["executed"])
        per_function = {}
        for address, times in path["executed"]:
            function = linked.function_at(address - shift)
            per_function[function] = per_function.get(function, 0) + times
        services = path["services"]
        print(f"  {name}, entry to return: {total:,} instructions ({services} call{'s' if services != 1 else ''}"
              " into PEI services, each counted as its call instruction)")
        print("    " + ", ".join(f"{function} {times}" for function, times in per_function.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
