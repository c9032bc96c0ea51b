# SPDX-License-Identifier: BSD-2-Clause-Patent
"""PEI dependency expressions: a postfix program of opcodes, GUID operands after PUSH, ending in END."""
from .errors import PackagingError
from .guids import GUID_SIZE, guid_text

DEPEX_PUSH = 0x02
DEPEX_AND = 0x03
DEPEX_OR = 0x04
DEPEX_NOT = 0x05
DEPEX_TRUE = 0x06
DEPEX_FALSE = 0x07
DEPEX_END = 0x08

_NAMES = {DEPEX_PUSH: "PUSH", DEPEX_AND: "AND", DEPEX_OR: "OR", DEPEX_NOT: "NOT", DEPEX_TRUE: "TRUE",
          DEPEX_FALSE: "FALSE", DEPEX_END: "END"}
# (values taken, values left) on the evaluation stack; END takes the result.
_OPERANDS = {DEPEX_PUSH: (0, 1), DEPEX_AND: (2, 1), DEPEX_OR: (2, 1), DEPEX_NOT: (1, 1), DEPEX_TRUE: (0, 1),
             DEPEX_FALSE: (0, 1), DEPEX_END: (1, 0)}


def all_of(guids):
    """The expression that holds once every PPI named in `guids` is installed (TRUE for none)."""
    if not guids:
        return bytes([DEPEX_TRUE, DEPEX_END])
    program = bytearray([DEPEX_PUSH]) + guids[0]
    for guid in guids[1:]:
        program += bytes([DEPEX_PUSH]) + guid + bytes([DEPEX_AND])
    return bytes(program + bytes([DEPEX_END]))


def decode(program):
    """The expression as a list of words ('PUSH <GUID>', 'AND', ..., 'END'); refuses a malformed one."""
    words = []
    offset = 0
    depth = 0  # values on the evaluation stack
    while offset < len(program):
        opcode = program[offset]
        if opcode not in _OPERANDS:
            raise PackagingError(f"dependency expression has an unknown opcode 0x{opcode:02X} at {offset}")
        pops, pushes = _OPERANDS[opcode]
        if depth < pops:
            raise PackagingError(f"dependency expression takes more values than it pushed, at {offset}")
        depth += pushes - pops
        word = _NAMES[opcode]
        offset += 1
        if opcode == DEPEX_PUSH:
            if offset + GUID_SIZE > len(program):
                raise PackagingError("dependency expression ends inside a PUSH operand")
            word += " " + guid_text(program[offset:offset + GUID_SIZE])
            offset += GUID_SIZE
        words.append(word)
        if opcode == DEPEX_END:
            if depth != 0 or offset != len(program):
                raise PackagingError("dependency expression does not end in END with exactly one value")
            return words
    raise PackagingError("dependency expression has no END")
