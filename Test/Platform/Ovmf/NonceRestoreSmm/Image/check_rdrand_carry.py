# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Whether every RDRAND in a build of the nonce-restore SMM driver has its carry flag read, from GNU objdump's
disassembly of the image: check_rdrand_carry.py IMAGE...

A clear carry flag is RDRAND's only sign that it gave no random word (the register then holds 0 or another
value that is no word at all); the emulator's RDRAND never fails, so no firmware run can show a build that
ignores it. From each RDRAND on, the instructions that fall through and leave the carry flag alone (moves,
loads, pushes, inc, dec) may come first; the next one must read the carry flag (setc, jc, jnc, adc, sbb, cmovc and their
other names). Fails when one does not, or when an image holds no RDRAND at all. Writes nothing but its report."""
import os
import subprocess
import sys

from port_trace import parse_listing

# Instructions that read the carry flag, by their base names (operand-size suffix left off).
CARRY_READERS = {"setb", "setc", "setnae", "setae", "setnb", "setnc", "jb", "jc", "jnae", "jae", "jnb", "jnc",
                 "adc", "sbb", "cmovb", "cmovc", "cmovnae", "cmovae", "cmovnb", "cmovnc", "rcl", "rcr"}
# Instructions that fall through to the next one and leave the carry flag as it was.
CARRY_KEEPERS = {"mov", "movz", "movs", "lea", "push", "pop", "xchg", "nop", "bswap", "inc", "dec", "not"}


def base_name(mnemonic):
    """The mnemonic without an operand-size suffix (movl, adcl, movzbl), where that leaves a name known here."""
    if mnemonic in CARRY_READERS or mnemonic in CARRY_KEEPERS:
        return mnemonic
    if mnemonic[:-1] in CARRY_READERS | CARRY_KEEPERS and mnemonic[-1] in "bwl":
        return mnemonic[:-1]
    if mnemonic.startswith(("movz", "movs")) and len(mnemonic) == 6:  # movzbl, movswl ...
        return mnemonic[:4]
    return mnemonic


def carry_reads(instructions):
    """(lines, problems): per RDRAND, the instruction that reads its carry flag, or why none does."""
    lines, problems = [], []
    for index, instruction in enumerate(instructions):
        if instruction.mnemonic != "rdrand":
            continue
        reader = None
        for following in instructions[index + 1:]:
            name = base_name(following.mnemonic)
            if name in CARRY_READERS:
                reader = following
                break
            if name not in CARRY_KEEPERS:
                problems.append(f"{instruction!r}: the carry flag is lost at {following!r}, unread")
                break
        else:
            problems.append(f"{instruction!r}: the listing ends before the carry flag is read")
        if reader is not None:
            lines.append(f"  {instruction!r}: its carry flag read by {reader!r}")
    if not any(instruction.mnemonic == "rdrand" for instruction in instructions):
        problems.append("no RDRAND at all: the driver cannot take its nonce from it")
    return lines, problems


def main(argv):
    if len(argv) < 2:
        print("usage: check_rdrand_carry.py IMAGE...", file=sys.stderr)
        return 2
    failed = False
    for image in argv[1:]:
        if not os.path.isfile(image):
            print(f"check_rdrand_carry.py: {image}: no such file", file=sys.stderr)
            return 2
        disassembly = subprocess.run(["objdump", "-d", "-w", "--no-show-raw-insn", image], capture_output=True,
                                     text=True)
        if disassembly.returncode != 0:
            print(f"check_rdrand_carry.py: {image}: objdump cannot read it", file=sys.stderr)
            return 2
        lines, problems = carry_reads(parse_listing(disassembly.stdout))
        count = sum(instruction.mnemonic == "rdrand" for instruction in parse_listing(disassembly.stdout))
        print(f"{os.path.basename(image)}: {count} RDRAND instruction(s)")
        print("\n".join(lines))
        for problem in problems:
            print(f"FAIL rdrand carry: {problem}")
        failed = failed or bool(problems)
    print(f"rdrand carry: {'FAILED' if failed else 'ok'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
