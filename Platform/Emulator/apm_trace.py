# SPDX-License-Identifier: BSD-2-Clause-Patent
"""QEMU's own evidence of APM port writes: the lines `-trace apm_io_write` prints on stderr.

parse_apm_writes(text) -> [(port, value, line), ...] in the order the guest wrote them; the port is
0xB2 (control: each write raises a software SMI) or 0xB3 (status: a plain data register), and line is
QEMU's trace line as it printed it."""
import re

APM_CONTROL_PORT = 0xB2
_APM_WRITE = re.compile(r"^.*apm_io_write\b[^\n]*?addr=0x([0-9a-f]+) val=0x([0-9a-f]+).*$", re.MULTILINE)


def parse_apm_writes(text):
    return [(APM_CONTROL_PORT + int(m.group(1), 16), int(m.group(2), 16), m.group(0).strip())
            for m in _APM_WRITE.finditer(text)]
