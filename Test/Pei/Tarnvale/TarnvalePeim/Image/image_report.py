# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Size and stack figures of the firmware image, against their goals:
image_report.py IMAGE MAP BASE [--te-ffs TE.ffs] [--check-budget] [--check-te-budget]

The TE image's size is read from the TE section of the packager's TE firmware file when it is given,
and also computed from the PE32 headers: a 40-byte TE header replaces everything before the section
table (the stripped size). --check-budget fails when the deepest stack chain passes its goal,
--check-te-budget when the TE image or its firmware file passes theirs.

Stack depths come from the image's own machine code (objdump's decoding): for every function the
bytes it has pushed or reserved at each instruction, followed along its branches. A chain's sum adds,
for each call on it, the caller's depth at the call and the 4-byte return address; it counts from the
stack pointer its root starts with, the span the Q35 stand-in measures by painting."""
import argparse
import os
import re
import sys

from pe_image import SERVICE_OFFSETS, Image
from size_goals import PE32_IMAGE_GOAL, STACK_GOAL, TE_FFS_GOAL, TE_IMAGE_GOAL

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), *[".."] * 5, "Tools", "Packaging"))
from pi_packaging import parse_file, parse_sections  # noqa: E402  (the project's own FFS reader)
from pi_packaging.sections import EFI_SECTION_TE  # noqa: E402

TE_HEADER_SIZE = 40
PE_SIGNATURE_SIZE = 4
COFF_HEADER_SIZE = 20
BRANCH = re.compile(r"^j[a-z]+$")


def hex_target(operands):
    m = re.match(r"^(?:0x)?([0-9a-f]+)(?:\s|$)", operands)
    return int(m.group(1), 16) if m else None


def function_depths(instructions, start, end):
    """Maximum stack depth of one function, and its depth at each call: {address: depth}."""
    code = [i for i in instructions if start <= i[0] < end]
    index_of = {address: n for n, (address, _, _) in enumerate(code)}
    depth_at = {start: 0}
    frame_pointer = {}
    work = [start]
    calls = {}
    deepest = 0
    while work:
        address = work.pop()
        n = index_of[address]
        depth = depth_at[address]
        ebp = frame_pointer.get(address)
        while n < len(code):
            address, mnemonic, operands = code[n]
            depth_at[address] = depth
            deepest = max(deepest, depth)
            if mnemonic.startswith("push"):
                depth += 4
            elif mnemonic.startswith("pop"):
                depth -= 4
            elif mnemonic == "mov" and operands == "%esp,%ebp":
                ebp = depth
            elif mnemonic == "sub" and operands.endswith(",%esp"):
                depth += int(operands.split(",")[0].lstrip("$"), 16)
            elif mnemonic == "add" and operands.endswith(",%esp"):
                depth -= int(operands.split(",")[0].lstrip("$"), 16)
            elif mnemonic == "and" and operands.endswith(",%esp"):
                depth += 4  # realignment: at most 4 bytes on a 4-byte-aligned stack
            elif mnemonic == "lea" and operands.endswith("(%ebp),%esp"):
                depth = ebp - int(operands.split("(")[0], 16)
            elif mnemonic == "leave":
                depth = ebp - 4
            elif mnemonic == "call":
                calls[address] = (depth, operands)
            deepest = max(deepest, depth)
            if mnemonic.startswith("ret"):
                break
            if BRANCH.match(mnemonic):
                target = hex_target(operands)
                if target is not None and target in index_of and target not in depth_at:
                    depth_at[target] = depth
                    frame_pointer[target] = ebp
                    work.append(target)
                if mnemonic == "jmp":
                    break
            n += 1
            if n < len(code) and code[n][0] in depth_at and code[n][0] != address:
                break  # joins a path already followed
    return deepest, calls


def call_target(image, operands):
    target = hex_target(operands)
    if target is not None:
        return image.function_at(target)
    m = re.match(r"^\*(0x[0-9a-f]+)\(%e[a-z]+\)$", operands)
    if m and int(m.group(1), 16) in SERVICE_OFFSETS:
        return "service " + SERVICE_OFFSETS[int(m.group(1), 16)]
    return "indirect " + operands


class StackFigures:
    """Per function its own deepest stack and its calls (depth at the call, callee); per root of the module
    (the entry point, the End-of-PEI callback) its deepest chain."""

    ROOTS = ("TarnvaleInit", "NonceRestoreEndOfPeiCallback")

    def __init__(self, image):
        instructions = image.instructions()
        self.own, self.calls = {}, {}
        for start, end, name in image.functions():
            self.own[name], calls = function_depths(instructions, start, end)
            self.calls[name] = [(depth, call_target(image, operands)) for depth, operands in calls.values()]

    def deepest_chain(self, name, seen):
        best = (self.own[name], [name])
        for at_call, callee in self.calls.get(name, []):
            if callee.startswith("service "):
                best = max(best, (at_call + 4, [name, callee]))
            elif callee in self.calls and callee not in seen:
                below, chain = self.deepest_chain(callee, seen | {callee})
                best = max(best, (at_call + 4 + below, [name] + chain))
        return best

    def chains(self):
        """{root: (bytes, [functions down the chain])}"""
        return {root: self.deepest_chain(root, {root}) for root in self.ROOTS}


def goal_text(size, goal):
    return f"{goal - size} under" if size <= goal else f"{size - goal} OVER"


def te_section_size(ffs_path):
    """Bytes of the TE image in the firmware file: its TE section's body."""
    sections = [s for s in parse_sections(parse_file(open(ffs_path, "rb").read()).data) if s.type == EFI_SECTION_TE]
    if len(sections) != 1:
        sys.exit(f"image_report: {ffs_path} holds {len(sections)} TE sections, expected one")
    return sections[0].size - sections[0].header_size


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("image")
    parser.add_argument("map")
    parser.add_argument("base", type=lambda text: int(text, 0))
    parser.add_argument("--te-ffs", help="the packager's TE firmware file")
    parser.add_argument("--check-budget", action="store_true", help="fail when the stack passes its goal")
    parser.add_argument("--check-te-budget", action="store_true", help="fail when TE image or file pass theirs")
    args = parser.parse_args()
    if args.check_te_budget and not args.te_ffs:
        parser.error("--check-te-budget needs --te-ffs")
    image = Image(args.image, args.map, args.base)
    pe = image.pe
    print(f"Image {image.path}")
    print(f"  {len(image.data)} bytes in all")
    print(f"  headers: {pe.OPTIONAL_HEADER.SizeOfHeaders} bytes")
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode()
        print(f"  {name:8} {section.SizeOfRawData:5} bytes at 0x{image.base + section.VirtualAddress:08X}"
              f" ({section.Misc_VirtualSize} used)")
    print(f"    of the first section: code {image.code_last - image.code_first} bytes, "
          f"constant data {pe.sections[0].Misc_VirtualSize - (image.code_last - image.code_first)} bytes")

    # The section table follows the optional header; everything before it is what TE strips.
    stripped = (pe.DOS_HEADER.e_lfanew + PE_SIGNATURE_SIZE + COFF_HEADER_SIZE
                + pe.FILE_HEADER.SizeOfOptionalHeader)
    computed_te = len(image.data) - stripped + TE_HEADER_SIZE
    computed = f"the image less its {stripped} stripped header bytes, plus the {TE_HEADER_SIZE}-byte TE header"
    print("\nSizes against the goals:")
    print(f"  PE32 image {len(image.data):5} bytes, goal at most {PE32_IMAGE_GOAL:,}: "
          f"{goal_text(len(image.data), PE32_IMAGE_GOAL)}")
    te_over = False
    if args.te_ffs:
        te_size, ffs_size = te_section_size(args.te_ffs), os.path.getsize(args.te_ffs)
        te_over = te_size > TE_IMAGE_GOAL or ffs_size > TE_FFS_GOAL
        print(f"  TE image   {te_size:5} bytes, goal at most {TE_IMAGE_GOAL:,}: {goal_text(te_size, TE_IMAGE_GOAL)}"
              f" (the TE section of {args.te_ffs}; computed as {computed}: {computed_te})")
        print(f"  TE .ffs    {ffs_size:5} bytes, goal at most {TE_FFS_GOAL:,}: {goal_text(ffs_size, TE_FFS_GOAL)}"
              f" ({args.te_ffs})")
    else:
        print(f"  TE image   {computed_te:5} bytes, goal at most {TE_IMAGE_GOAL:,}: "
              f"{goal_text(computed_te, TE_IMAGE_GOAL)} (computed as {computed}; no TE file given)")

    print("\nPer function: its code bytes (from the map), and the most bytes it holds on the stack itself,")
    print("saved registers, locals and outgoing arguments (from the image's code):")
    print(f"  {'function':32} {'bytes':>5} {'own':>5}  calls")
    stack = StackFigures(image)
    for start, end, name in image.functions():
        callees = sorted({callee for _, callee in stack.calls[name]})
        print(f"  {name:32} {end - start:5} {stack.own[name]:5}  {', '.join(callees) or '-'}")

    print("\nDeepest call chains, from the stack pointer each root starts with (its return address on top, not")
    print("counted); each call adds the caller's depth there and a 4-byte return address. The Q35 run's summary")
    print("measures the same span by painting the stack: the bytes written on the path that boot takes, so at")
    print("most these; on the S3 path with debug mode 2 both roots reach their deepest chain and the two agree:")
    worst = 0
    for root, (total, chain) in stack.chains().items():
        worst = max(worst, total)
        print(f"  {root}: {total} bytes: {' -> '.join(chain)}")
    print(f"  deepest: {worst} bytes, goal at most {STACK_GOAL:,} (the deepest chain before the code was made"
          f" smaller): {goal_text(worst, STACK_GOAL)}")
    failed = (args.check_budget and worst > STACK_GOAL) or (args.check_te_budget and te_over)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
