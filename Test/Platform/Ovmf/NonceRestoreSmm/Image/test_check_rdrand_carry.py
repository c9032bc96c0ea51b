# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The RDRAND carry check on small invented listings: each way a build reads the carry flag passes, and each
way it loses the flag, or takes no RDRAND at all, is refused."""
import unittest

from check_rdrand_carry import carry_reads
from port_trace import parse_listing


def listing(*lines):
    """An objdump listing of the given instructions, one byte apart from 0x401000."""
    body = "\n".join(f"  {0x401000 + n:x}:\t{line}" for n, line in enumerate(lines))
    return f"\nx.efi:     file format pei-i386\n\nDisassembly of section .text:\n\n00401000 <.text>:\n{body}\n"


def problems_of(*lines):
    return carry_reads(parse_listing(listing(*lines)))[1]


class CarryRead(unittest.TestCase):
    def test_a_carry_read_before_the_flags_change_passes(self):
        cases = [
            ("setb, as the compiler writes setc", ("rdrand %esi", "setb   0x28(%esp)", "mov    %esi,(%ecx)", "ret")),
            ("a store first, then setc", ("rdrand %eax", "mov    %eax,0x38(%esp,%ecx,4)", "setc   %dl", "ret")),
            ("a loop on jae", ("rdrand %eax", "jae    0x401000", "ret")),
            ("jb after a push and a lea", ("rdrand %eax", "push   %eax", "lea    0x4(%esp),%ecx", "jb     0x401005",
                                           "ret", "ret")),
            ("adc with its size suffix", ("rdrand %eax", "adcl   $0x0,%edx", "ret")),
            ("sbb", ("rdrand %eax", "sbb    %ecx,%ecx", "ret")),
            ("cmovae", ("rdrand %eax", "movzbl %bl,%ebx", "cmovae %ebx,%eax", "ret")),
            ("setb after inc, which keeps the carry flag", ("rdrand %eax", "inc    %edx", "setb   %cl", "ret")),
            ("two, each read", ("rdrand %eax", "setb   %cl", "rdrand %edx", "setb   %bl", "ret")),
        ]
        for what, lines in cases:
            with self.subTest(what):
                self.assertEqual(problems_of(*lines), [])

    def test_a_lost_or_missing_carry_is_refused(self):
        cases = [
            # What the compiler made of a build that returned TRUE whatever the flag said.
            ("a store, then add", ("rdrand %ecx", "mov    %ecx,0x48(%esp,%eax,1)", "add    $0x4,%eax", "jmp    0x401000"),
             "the carry flag is lost at 0x401002 add"),
            ("a compare first", ("rdrand %eax", "cmp    $0x0,%eax", "setb   %cl", "ret"),
             "the carry flag is lost at 0x401001 cmp"),
            ("or, which clears it", ("rdrand %eax", "or     %eax,%eax", "setb   %dl", "ret"),
             "the carry flag is lost at 0x401001 or"),
            ("a jump away", ("rdrand %eax", "jmp    0x401003", "ret", "setb   %cl", "ret"),
             "the carry flag is lost at 0x401001 jmp"),
            ("a return", ("rdrand %eax", "ret"), "the carry flag is lost at 0x401001 ret"),
            ("setz reads another flag", ("rdrand %eax", "sete   %cl", "ret"), "the carry flag is lost at 0x401001 sete"),
            ("the end of the listing", ("ret", "rdrand %eax", "mov    %eax,(%ecx)"),
             "the listing ends before the carry flag is read"),
            ("the second of two", ("rdrand %eax", "setb   %cl", "rdrand %edx", "xor    %ecx,%ecx", "ret"),
             "0x401002 rdrand %edx: the carry flag is lost at 0x401003 xor"),
            ("no RDRAND", ("rdtsc", "ret"), "no RDRAND at all"),
        ]
        for what, lines, problem in cases:
            with self.subTest(what):
                found = problems_of(*lines)
                self.assertEqual(len(found), 1, found)
                self.assertIn(problem, found[0])


if __name__ == "__main__":
    unittest.main()
