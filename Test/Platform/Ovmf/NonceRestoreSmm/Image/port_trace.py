# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Which I/O port each in/out instruction of an IA-32 image uses, read from GNU objdump's AT&T listing
(objdump -d -w --no-show-raw-insn). An immediate port is read off the instruction; a port in DX is traced
backwards through every path that reaches the instruction (fall-through, jumps, calls into a function) to
the instructions that set DX: a constant, a value loaded from a fixed address plus an offset, or unknown
(anything this reader does not follow, said why). Reads only the text it is given."""
import re

_LINE = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*?)\s*$")
_REGISTER = re.compile(r"^%([a-z]+)$")
_IMMEDIATE = re.compile(r"^\$(0x[0-9a-f]+|\d+)$")
_MEMORY = re.compile(r"^(?:(-?0x[0-9a-f]+|-?\d+))?(?:\((%[a-z]+)\))?$")

# Register names to the 32-bit register they are part of.
_FAMILY = {}
for _full, _parts in {"eax": ("ax", "al", "ah"), "ebx": ("bx", "bl", "bh"), "ecx": ("cx", "cl", "ch"),
                      "edx": ("dx", "dl", "dh"), "esi": ("si",), "edi": ("di",), "ebp": ("bp",),
                      "esp": ("sp",)}.items():
    _FAMILY[_full] = _full
    for _part in _parts:
        _FAMILY[_part] = _full
_CALLER_SAVED = {"eax", "ecx", "edx"}
# Instructions after which execution does not fall through to the next one.
_NO_FALL_THROUGH = {"ret", "jmp", "ud2", "int3", "iret", "lret"}
# Instructions that read their last operand and write no register.
_NO_WRITE = {"cmp", "test", "bt", "push", "out", "outs", "jmp", "call", "nop", "ret"}
# Registers some instructions write without naming them.
_IMPLICIT = {"in": {"eax"}, "cpuid": {"eax", "ebx", "ecx", "edx"}, "rdtsc": {"eax", "edx"},
             "cltd": {"edx"}, "cdq": {"edx"}, "cwtl": {"eax"}, "lods": {"eax", "esi"}, "stos": {"edi"},
             "movs": {"esi", "edi"}, "ins": {"edi"}, "outs": {"esi"}, "loop": {"ecx"}, "leave": {"esp", "ebp"},
             "rep": {"ecx", "esi", "edi"}, "cmpxchg": {"eax"}}
# One-operand multiply and divide: EDX:EAX is theirs, and their operand is only read.
_WIDE = {"mul", "imul", "div", "idiv"}
_KNOWN = (_NO_FALL_THROUGH | _NO_WRITE | set(_IMPLICIT) | _WIDE |
          {"mov", "add", "sub", "lea", "xor", "and", "or", "pop", "xchg", "inc", "dec", "neg", "not"})


class Instruction:
    def __init__(self, address, mnemonic, operands):
        self.address = address
        self.mnemonic = mnemonic
        self.operands = operands

    @property
    def base(self):
        """The mnemonic without its operand-size suffix, where that leaves a name this reader knows."""
        if self.mnemonic in _KNOWN:
            return self.mnemonic
        if self.mnemonic[:-1] in _KNOWN and self.mnemonic[-1] in "bwl":
            return self.mnemonic[:-1]
        if self.mnemonic.startswith("movz"):
            return "movz"
        return self.mnemonic

    def args(self):
        return _split_operands(self.operands)

    def __repr__(self):
        return f"0x{self.address:X} {self.mnemonic} {self.operands}".rstrip()


def _split_operands(operands):
    """AT&T operands split at the commas outside parentheses; a '<symbol>' note objdump adds is dropped."""
    text = re.sub(r"\s*<[^>]*>$", "", operands)
    parts, depth, current = [], 0, ""
    for char in text:
        if char == "," and depth == 0:
            parts.append(current.strip())
            current = ""
            continue
        depth += char == "("
        depth -= char == ")"
        current += char
    if current.strip():
        parts.append(current.strip())
    return parts


def _family(operand):
    match = _REGISTER.match(operand or "")
    return _FAMILY.get(match.group(1)) if match else None


def parse_listing(text):
    """The instructions of an objdump listing, in address order."""
    out = []
    for line in text.splitlines():
        match = _LINE.match(line)
        if match and not match.group(2).startswith("<"):
            out.append(Instruction(int(match.group(1), 16), match.group(2), match.group(3)))
    return out


def _target(instruction):
    """The address a direct jump or call goes to, or None when it is indirect."""
    first = instruction.operands.split()[0] if instruction.operands else ""
    if first.startswith("*") or not re.match(r"^(0x)?[0-9a-f]+$", first):
        return None
    return int(first, 16)


def written(instruction):
    """The 32-bit registers an instruction writes (a partial write counts as a write)."""
    base = instruction.base
    registers = set(_IMPLICIT.get(base, set()))
    args = instruction.args()
    if base == "call":
        registers |= _CALLER_SAVED
    elif base in _WIDE and len(args) == 1:
        registers |= {"eax", "edx"}
    elif base == "xchg":
        registers |= {f for f in map(_family, args) if f}
    elif base not in _NO_WRITE and args and not instruction.mnemonic.startswith("j"):
        family = _family(args[-1])
        if family:
            registers.add(family)
    return registers


class Value:
    """What a register holds: a constant, the word at a fixed address plus an offset, or unknown."""

    def __init__(self, kind, number=0, plus=0, why=""):
        self.kind, self.number, self.plus, self.why = kind, number, plus, why

    def key(self):
        return (self.kind, self.number, self.plus, self.why)

    def __eq__(self, other):
        return self.key() == other.key()

    def __hash__(self):
        return hash(self.key())

    def __repr__(self):
        if self.kind == "const":
            return f"0x{self.number:X}"
        if self.kind == "load":
            return f"[0x{self.number:X}] + 0x{self.plus:X}"
        return f"unknown ({self.why})"


def const(number):
    return Value("const", number & 0xFFFFFFFF)


def load(address, plus=0):
    return Value("load", address, plus)


def unknown(why):
    return Value("unknown", why=why)


def _plus(values, offset):
    out = set()
    for value in values:
        if value.kind == "const":
            out.add(const(value.number + offset))
        elif value.kind == "load":
            out.add(load(value.number, value.plus + offset))
        else:
            out.add(value)
    return out


class Listing:
    def __init__(self, instructions):
        self.instructions = instructions
        self.index = {i.address: n for n, i in enumerate(instructions)}
        self.predecessors = [[] for _ in instructions]
        self.problems = []
        # Each predecessor as (index, how): "next" falls through (after a call: the call has returned),
        # "jump" jumps there, "call" calls there (the registers go in as the caller left them).
        for n, instruction in enumerate(instructions):
            if n + 1 < len(instructions) and instruction.base not in _NO_FALL_THROUGH:
                self.predecessors[n + 1].append((n, "next"))
            if instruction.mnemonic.startswith("j") or instruction.base in ("call", "loop"):
                target = _target(instruction)
                if target is None:
                    if instruction.mnemonic.startswith("j"):
                        self.problems.append(f"indirect jump at {instruction!r}: paths into its targets not known")
                elif target in self.index:
                    how = "call" if instruction.base == "call" else "jump"
                    self.predecessors[self.index[target]].append((n, how))
        self._cache = {}

    def value_before(self, n, family):
        """Every value `family` may hold when instruction n starts."""
        key = (n, family)
        if key in self._cache:
            return self._cache[key]  # a loop back to a question still being answered adds nothing new
        self._cache[key] = set()
        values = set()
        if not self.predecessors[n]:
            values.add(unknown(f"not set before {self.instructions[n]!r}"))
        for p, how in self.predecessors[n]:
            instruction = self.instructions[p]
            if how == "call":
                values |= self.value_before(p, family)
            elif instruction.base == "call" and family in _CALLER_SAVED:
                values.add(unknown(f"clobbered by {instruction!r}"))
            elif instruction.base == "call":
                values |= self.value_before(p, family)
            elif family in written(instruction):
                values |= self._defined(p, family)
            else:
                values |= self.value_before(p, family)
        self._cache[key] = values
        return values

    def _defined(self, n, family):
        """What instruction n leaves in `family`, which it writes."""
        instruction = self.instructions[n]
        base, args = instruction.base, instruction.args()
        source = args[0] if args else ""
        whole = len(args) == 2 and _family(args[1]) == family and args[1][1:] in (family, family[1:])
        if whole and base in ("mov", "movz"):
            if _IMMEDIATE.match(source):
                return {const(int(source[1:], 0))}
            if _family(source):
                return self.value_before(n, _family(source))
            return self._loaded(n, source)
        if whole and base in ("add", "sub") and _IMMEDIATE.match(source):
            offset = int(source[1:], 0)
            return _plus(self.value_before(n, family), offset if base == "add" else -offset)
        if whole and base == "xor" and source == args[1]:
            return {const(0)}
        if whole and base == "lea":
            memory = _MEMORY.match(source)
            if memory and memory.group(2):
                return _plus(self.value_before(n, _family(memory.group(2))), int(memory.group(1) or "0", 0))
        return {unknown(f"set by {instruction!r}")}

    def _loaded(self, n, operand):
        """A load from memory: a fixed address, or a register plus a displacement that holds one."""
        memory = _MEMORY.match(operand)
        if not memory or (memory.group(1) is None and memory.group(2) is None):
            return {unknown(f"loaded by {self.instructions[n]!r}")}
        displacement = int(memory.group(1) or "0", 0)
        if memory.group(2) is None:
            return {load(displacement & 0xFFFFFFFF)}
        if _family(memory.group(2)) == "esp":
            return {unknown(f"loaded from the stack by {self.instructions[n]!r}")}
        out = set()
        for base in self.value_before(n, _family(memory.group(2))):
            out.add(load((base.number + displacement) & 0xFFFFFFFF) if base.kind == "const" else
                    unknown(f"loaded through {self.instructions[n]!r}"))
        return out


def port_accesses(instructions):
    """(instruction, set of port Values) for every in/out instruction, and the problems met on the way."""
    listing = Listing(instructions)
    out = []
    for n, instruction in enumerate(instructions):
        if instruction.base not in ("in", "out", "ins", "outs"):
            continue
        immediate = [a for a in instruction.args() if _IMMEDIATE.match(a)]
        if immediate:
            ports = {const(int(immediate[0][1:], 0))}
        elif "(%dx)" in instruction.operands:
            ports = {const(v.number & 0xFFFF) if v.kind == "const" else v for v in listing.value_before(n, "edx")}
        else:
            ports = {unknown(f"no port operand in {instruction!r}")}
        out.append((instruction, ports))
    return out, listing.problems
