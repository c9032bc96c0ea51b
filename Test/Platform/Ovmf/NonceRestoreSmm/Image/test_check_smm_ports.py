# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The SMM port check on small invented listings: what the tracer finds for each way a port reaches DX, and
which builds the rules refuse."""
import unittest

from check_smm_ports import judge, pm_base_offset, state_address
from port_trace import const, load, parse_listing, port_accesses

STATE = 0x403000
HEADER = "#define NONCE_RESTORE_STATE_PM_BASE 0\n"
MAP = (" 0003:00000000       ?State@?A0x588E6EF8@@3UNONCE_RESTORE_STATE@@A 0000000000403000     x.efi.lto.obj\n"
       " 0003:00000010       ?Other@@3HA                0000000000403010     x.efi.lto.obj\n")


def listing(*lines):
    """An objdump listing of the given instructions, one byte apart from 0x401000."""
    body = "\n".join(f"  {0x401000 + n:x}:\t{line}" for n, line in enumerate(lines))
    return f"\nx.efi:     file format pei-i386\n\nDisassembly of section .text:\n\n00401000 <.text>:\n{body}\n"


def ports_of(text):
    accesses, problems = port_accesses(parse_listing(text))
    return [sorted(map(repr, ports)) for _, ports in accesses], problems


class Tracing(unittest.TestCase):
    def test_each_way_a_port_reaches_the_instruction(self):
        cases = [
            ("an immediate port", listing("in     $0xb2,%al", "out    %al,$0xb2", "ret"), [["0xB2"], ["0xB2"]]),
            ("a constant in DX", listing("mov    $0xcf8,%dx", "out    %eax,(%dx)", "ret"), [["0xCF8"]]),
            ("a constant in EDX, cut to 16 bits", listing("mov    $0x10403,%edx", "out    %al,(%dx)", "ret"),
             [["0x403"]]),
            # 401000 mov; 401001 mov (%ecx),%al; 401002 test; 401003 je 401006; 401004 out; 401005 jmp 401001
            ("set before a loop the jump back does not leave",
             listing("mov    $0x403,%dx", "mov    (%ecx),%al", "test   %al,%al", "je     0x401006",
                     "out    %al,(%dx)", "jmp    0x401001", "ret"), [["0x403"]]),
            ("two paths, two ports",
             listing("test   %eax,%eax", "je     0x401004", "mov    $0x402,%dx", "jmp    0x401005",
                     "mov    $0xe9,%dx", "out    %al,(%dx)", "ret"), [["0x402", "0xE9"]]),
            ("the PM base from the state, plus an offset",
             listing("mov    0x403000,%edx", "add    $0x30,%edx", "in     (%dx),%eax", "ret"), [["[0x403000] + 0x30"]]),
            ("the PM base through a register and lea",
             listing("movzwl 0x403000,%esi", "lea    0x4(%esi),%edx", "out    %ax,(%dx)", "ret"),
             [["[0x403000] + 0x4"]]),
            ("the state's address in a register, the PM base at a displacement",
             listing("mov    $0x403000,%ecx", "movzwl 0x8(%ecx),%edx", "in     (%dx),%ax", "ret"),
             [["[0x403008] + 0x0"]]),
            # 401000 mov; 401001 call 401004; 401002 ret; 401003 int3; 401004 out; 401005 ret
            ("set by the caller before the call",
             listing("mov    $0xcfc,%edx", "call   0x401004", "ret", "int3", "in     (%dx),%eax", "ret"),
             [["0xCFC"]]),
            ("a callee-saved register kept across a call",
             listing("mov    $0xcf8,%esi", "call   0x401005", "mov    %esi,%edx", "out    %eax,(%dx)", "ret",
                     "ret"), [["0xCF8"], ]),
        ]
        for what, text, expected in cases:
            with self.subTest(what):
                ports, problems = ports_of(text)
                self.assertEqual(ports, expected)
                self.assertEqual(problems, [])

    def test_a_port_it_cannot_follow_is_said_to_be_unknown(self):
        cases = [
            ("DX after a call", listing("mov    $0x403,%edx", "call   0x401010", "out    %al,(%dx)", "ret")),
            ("DX from the stack", listing("mov    0x4(%esp),%edx", "out    %al,(%dx)", "ret")),
            ("DX set by arithmetic it does not model", listing("mov    $0x400,%edx", "or     $0x3,%edx",
                                                               "out    %al,(%dx)", "ret")),
            ("only DL set", listing("mov    $0x3,%dl", "out    %al,(%dx)", "ret")),
            ("DX never set", listing("out    %al,(%dx)", "ret")),
            ("a divide writes EDX", listing("mov    $0x403,%edx", "divl   %ecx", "out    %al,(%dx)", "ret")),
        ]
        for what, text in cases:
            with self.subTest(what):
                ports, _ = ports_of(text)
                self.assertEqual(len(ports), 1)
                self.assertTrue(all(p.startswith("unknown") for p in ports[0]), ports)

    def test_an_indirect_jump_is_a_problem(self):
        _, problems = ports_of(listing("mov    $0x403,%dx", "jmp    *0x402000(,%eax,4)", "out    %al,(%dx)", "ret"))
        self.assertEqual(len(problems), 1)
        self.assertIn("indirect jump", problems[0])


class Rules(unittest.TestCase):
    def judged(self, console, *lines):
        accesses, _ = port_accesses(parse_listing(listing(*lines)))
        return judge(accesses, console, STATE)[1]

    def test_the_build_without_a_console_uses_no_debug_port(self):
        for port in ("0x402", "0x403", "0xe9", "0x80"):
            with self.subTest(port):
                problems = self.judged("none", f"mov    ${port},%dx", "out    %al,(%dx)", "ret")
                self.assertEqual(len(problems), 1)
                self.assertIn(f"port 0x{int(port, 16):X}", problems[0])
        self.assertEqual(len(self.judged("none", "out    %al,$0x80", "ret")), 1)
        self.assertEqual(self.judged("none", "mov    $0xcf8,%dx", "out    %eax,(%dx)", "in     $0xb2,%al",
                                     "mov    0x403000,%edx", "in     (%dx),%ax", "ret"), [])

    def test_the_debugcon_build_writes_to_its_port(self):
        self.assertEqual(self.judged("debugcon", "mov    $0x403,%dx", "out    %al,(%dx)", "ret"), [])
        reading_only = self.judged("debugcon", "mov    $0x403,%dx", "in     (%dx),%al", "ret")
        self.assertEqual(len(reading_only), 1)
        self.assertIn("no write to port 0x403", reading_only[0])

    def test_a_port_it_cannot_tell_or_from_other_memory_fails_either_build(self):
        console_write = ("mov    $0x403,%dx", "out    %al,(%dx)")
        for console, prefix in (("debugcon", console_write), ("none", ())):
            with self.subTest(console):
                unknown = self.judged(console, *prefix, "mov    0x4(%esp),%edx", "out    %al,(%dx)", "ret")
                self.assertEqual(len(unknown), 1)
                self.assertIn("port not told", unknown[0])
                other = self.judged(console, *prefix, "mov    0x403010,%edx", "out    %al,(%dx)", "ret")
                self.assertEqual(len(other), 1)
                self.assertIn("[0x403010]", other[0])

    def test_the_state_and_its_field_are_found_by_name(self):
        self.assertEqual(state_address(MAP), STATE)
        self.assertIsNone(state_address(MAP.replace("?State@", "?Stale@")))
        self.assertEqual(pm_base_offset(HEADER), 0)
        self.assertEqual(pm_base_offset("#define NONCE_RESTORE_STATE_PM_BASE 0x94\n"), 0x94)
        self.assertIsNone(pm_base_offset("#define NONCE_RESTORE_STATE_PM_BASE_OTHER 4\n"))


if __name__ == "__main__":
    unittest.main()
