# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Reads the firmware image through tools that are not ours: pefile for the PE32 structure,
GNU objdump for the machine code, and lld-link's map for symbol addresses."""
import re
import subprocess

import pefile

# PI byte order of the GUIDs the image must hold (Data1..Data3 little-endian, then 8 bytes).
def guid_bytes(data1, data2, data3, tail):
    return data1.to_bytes(4, "little") + data2.to_bytes(2, "little") + data3.to_bytes(2, "little") + bytes(tail)

END_OF_PEI_GUID = guid_bytes(0x605EA650, 0xC65C, 0x42E1, [0xBA, 0x80, 0x91, 0xA5, 0x2A, 0xB6, 0x18, 0xC6])
DEBUG_DATA_GUID = guid_bytes(0x9A4E9246, 0xD553, 0x11D5, [0x87, 0xE2, 0x00, 0x06, 0x29, 0x45, 0xC3, 0xB9])
# The module's caller id, 3C1F7E5A-2B9D-4E61-9A47-D20E6B1583C4: integrators name the firmware file by it.
CALLER_ID_GUID = guid_bytes(0x3C1F7E5A, 0x2B9D, 0x4E61, [0x9A, 0x47, 0xD2, 0x0E, 0x6B, 0x15, 0x83, 0xC4])

FORMATS = [
    b"%a: Register EndOfPei Notify for Nonce restoration\n\0",
    b"[TN] (PEI) Generating SW SMI for Nonce restoration\n\0",
    b"Status code extended data is too large to be reported!\n\0",
]
ENTRY_NAME = b"TarnvaleInit\0"

# Offsets of the three services the module calls, after the 24-byte header (4-byte pointers).
SERVICE_OFFSETS = {24 + 3 * 4: "NotifyPpi", 24 + 4 * 4: "GetBootMode", 24 + 16 * 4: "ReportStatusCode"}


class LinkMap:
    """Public and static symbols, and section contributions, from an lld-link /map file."""

    SYMBOL = re.compile(r"^\s*[0-9a-f]{4}:[0-9a-f]{8}\s+(\S+)\s+([0-9a-f]{16})\s+\S+\s*$")
    CONTRIBUTION = re.compile(r"^\s*[0-9a-f]{4}:([0-9a-f]{8}) ([0-9a-f]{8})H (\S+)\s+(CODE|DATA)\s*$")

    def __init__(self, path, image_base):
        self.symbols = {}  # undecorated name -> linked address
        self.contributions = []  # (name, offset in its section, size)
        with open(path) as text:
            for line in text:
                if m := self.SYMBOL.match(line):
                    name = m.group(1)
                    self.symbols[name[1:] if name.startswith("_") else name] = int(m.group(2), 16)
                elif m := self.CONTRIBUTION.match(line):
                    self.contributions.append((m.group(3), int(m.group(1), 16), int(m.group(2), 16)))
        self.image_base = image_base

    def address(self, name):
        return self.symbols[name]

    def functions_in(self, first, last):
        """Symbols inside [first, last), sorted: the code's functions when the range is .text code."""
        return sorted((a, n) for n, a in self.symbols.items() if first <= a < last)


class Image:
    def __init__(self, image_path, map_path, image_base):
        self.path = image_path
        self.pe = pefile.PE(image_path)
        self.data = open(image_path, "rb").read()
        self.base = self.pe.OPTIONAL_HEADER.ImageBase
        self.map = LinkMap(map_path, image_base)
        self.code_first, self.code_last = self._code_range()

    def _code_range(self):
        # The first section holds code, then the merged constant data; the map says where code ends.
        text = self.pe.sections[0]
        first = self.base + text.VirtualAddress
        code = [c for c in self.map.contributions if c[0] == ".text"]
        return first, first + code[0][2]

    def bytes_at(self, address, size):
        offset = self.pe.get_offset_from_rva(address - self.base)
        return self.data[offset : offset + size]

    def word_at(self, address):
        return int.from_bytes(self.bytes_at(address, 4), "little")

    def functions(self):
        """(start, end, name) of every function symbol in the code range."""
        starts = self.map.functions_in(self.code_first, self.code_last)
        out = []
        for index, (start, name) in enumerate(starts):
            end = starts[index + 1][0] if index + 1 < len(starts) else self.code_last
            out.append((start, end, name))
        return out

    def function_at(self, address):
        for start, end, name in self.functions():
            if start <= address < end:
                return name
        return None

    def instructions(self):
        """(address, mnemonic, operands) of the code range, decoded by objdump."""
        listing = subprocess.run(
            ["objdump", "-d", "-w", "--no-show-raw-insn", self.path],
            check=True, capture_output=True, text=True).stdout
        out = []
        for line in listing.splitlines():
            m = re.match(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*?)\s*$", line)
            if not m:
                continue
            address = int(m.group(1), 16)
            if self.code_first <= address < self.code_last:
                out.append((address, m.group(2), m.group(3)))
        return out
